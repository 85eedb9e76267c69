// Part texts beside a worksheet, built by concatenation like every part the writer makes.
#include "write/sheet/satellite_xml.hpp"

#include <cmath>
#include <variant>

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kMainNs = package::xmlns::kSpreadsheetMain;
constexpr std::string_view kDrawingMlNs = package::xmlns::kDrawingMain;
constexpr std::string_view kChartNs = package::xmlns::kChart;
constexpr std::string_view kSheetDrawingNs = package::xmlns::kSpreadsheetDrawing;
constexpr std::string_view kRelNs = package::xmlns::kOfficeRelationships;
constexpr std::string_view kPackageRelNs = package::xmlns::kPackageRelationships;

}  // namespace

std::string write_comments_xml(const package::LegacyComments& comments) {
    std::string out;
    out.append(kDeclaration);
    out.append("<comments xmlns=\"").append(kMainNs).append("\"><authors>");
    for (const std::string& author : comments.authors)
        text_element(out, "author", author);
    out.append("</authors><commentList>");
    for (const package::LegacyComment& c : comments.comments) {
        out.append("<comment");
        attr(out, "ref", package::a1_cell_text(c.cell.row, c.cell.col));
        attr_unsigned(out, "authorId", c.author_id);
        out.append(" shapeId=\"0\"><text><t");
        // Edge blanks and line breaks would otherwise be folded away on reading.
        const bool keep_space = !c.text.empty() && (c.text.front() == ' ' || c.text.back() == ' ' ||
                                                     c.text.find('\n') != std::string::npos);
        if (keep_space) out.append(" xml:space=\"preserve\"");
        out.push_back('>');
        escape_cell_text(out, c.text);
        out.append("</t></text></comment>");
    }
    out.append("</commentList></comments>");
    return out;
}

std::string write_comments_vml(const package::LegacyComments& comments,
                               std::span<const CommentBox> boxes) {
    std::string out;
    belvo::append(out, "<xml xmlns:o=\"", package::xmlns::kVmlOffice, "\" xmlns:v=\"",
                  package::xmlns::kVml, "\" xmlns:x=\"", package::xmlns::kVmlExcel, "\">");
    out.append(
        "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
        "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/>"
        "<v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>");
    for (std::size_t i = 0; i < comments.comments.size(); ++i) {
        const package::LegacyComment& c = comments.comments[i];
        const CommentBox box = i < boxes.size() ? boxes[i] : CommentBox{};
        out.append(
            "<v:shape type=\"#_x0000_t202\" "
            "style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:");
        write_decimal(out, box.width);
        out.append("px;height:");
        write_decimal(out, box.height);
        out.append(
            "px;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\" "
            "id=\"_x0000_s");
        write_decimal(out, 1026 + i);
        out.append(
            "\"><v:fill color2=\"#ffffe1\"/><v:shadow color=\"black\" obscured=\"t\"/>"
            "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\">"
            "<div style=\"text-align:left\"/></v:textbox><x:ClientData ObjectType=\"Note\">"
            "<x:MoveWithCells/><x:SizeWithCells/><x:AutoFill>False</x:AutoFill><x:Row>");
        write_decimal(out, c.cell.row);
        out.append("</x:Row><x:Column>");
        write_decimal(out, c.cell.col);
        out.append("</x:Column></x:ClientData></v:shape>");
    }
    out.append("</xml>");
    return out;
}

void write_scenarios_xml(std::string& out, std::span<const ScenarioSpec> scenarios) {
    if (scenarios.empty()) return;
    out.append("<scenarios>");
    for (const ScenarioSpec& scenario : scenarios) {
        out.append("<scenario");
        attr(out, "name", scenario.name);
        attr_unsigned(out, "count", scenario.cells.size());
        out.push_back('>');
        for (const ScenarioCell& cell : scenario.cells) {
            out.append("<inputCells");
            attr(out, "r", cell.ref);
            attr(out, "val", cell.val);
            out.append("/>");
        }
        out.append("</scenario>");
    }
    out.append("</scenarios>");
}

std::string write_table_xml(const package::TableDef& table, std::uint64_t id) {
    std::string out;
    out.append(kDeclaration);
    out.append("<table xmlns=\"").append(kMainNs).push_back('"');
    attr_unsigned(out, "id", id);
    attr(out, "name", table.name);
    attr(out, "displayName", table.display_name.empty() ? table.name : table.display_name);
    const std::string ref = package::a1_range_text(table.ref);
    attr(out, "ref", ref);
    attr_unsigned(out, "headerRowCount", table.header_row_count);
    if (table.totals_row_count != 0) attr_unsigned(out, "totalsRowCount", table.totals_row_count);
    out.append("><autoFilter");
    // The filter covers the header and the data, never the totals row.
    CellRange filtered = table.ref;
    if (table.totals_row_count != 0 && filtered.last_row >= filtered.first_row + 1)
        filtered.last_row -= 1;
    attr(out, "ref", package::a1_range_text(filtered));
    out.append("/><tableColumns");
    attr_unsigned(out, "count", table.columns.size());
    out.push_back('>');
    std::uint64_t k = 0;
    for (const package::TableColumnDef& column : table.columns) {
        out.append("<tableColumn");
        attr_unsigned(out, "id", ++k);
        // Escaped as its header cell, so that both read back as the same text.
        attr_cell_text(out, "name", column.name);
        if (column.totals_row_function)
            attr(out, "totalsRowFunction", *column.totals_row_function);
        if (column.totals_row_label) attr(out, "totalsRowLabel", *column.totals_row_label);
        out.append("/>");
    }
    out.append("</tableColumns>");
    if (table.style) {
        out.append("<tableStyleInfo");
        attr(out, "name", table.style->name);
        out.append(table.style->show_row_stripes ? " showRowStripes=\"1\"/>"
                                                 : " showRowStripes=\"0\"/>");
    }
    out.append("</table>");
    return out;
}

namespace {

bool is_3d(ChartKind k) {
    using enum ChartKind;
    return k == Bar3D || k == Column3D || k == Line3D || k == Area3D || k == Pie3D ||
           k == Surface3D;
}

std::string_view group_element(ChartKind k) {
    switch (k) {
        case ChartKind::Bar:
        case ChartKind::Column: return "barChart";
        case ChartKind::Bar3D:
        case ChartKind::Column3D: return "bar3DChart";
        case ChartKind::Line: return "lineChart";
        case ChartKind::Line3D: return "line3DChart";
        case ChartKind::Area: return "areaChart";
        case ChartKind::Area3D: return "area3DChart";
        case ChartKind::Pie: return "pieChart";
        case ChartKind::Pie3D: return "pie3DChart";
        case ChartKind::Doughnut: return "doughnutChart";
        case ChartKind::Scatter: return "scatterChart";
        case ChartKind::Bubble: return "bubbleChart";
        case ChartKind::Radar: return "radarChart";
        case ChartKind::Stock: return "stockChart";
        case ChartKind::Surface: return "surfaceChart";
        case ChartKind::Surface3D: return "surface3DChart";
    }
    return "barChart";
}

std::string_view bar_grouping(ChartGrouping g) {
    switch (g) {
        case ChartGrouping::Stacked: return "stacked";
        case ChartGrouping::PercentStacked: return "percentStacked";
        default: return "clustered";
    }
}

std::string_view line_grouping(ChartGrouping g) {
    switch (g) {
        case ChartGrouping::Stacked: return "stacked";
        case ChartGrouping::PercentStacked: return "percentStacked";
        default: return "standard";
    }
}

void formula_ref(std::string& out, std::string_view element, const std::optional<std::string>& f) {
    if (!f) return;
    out.push_back('<');
    out.append(element).append("><numRef>");
    text_element(out, "f", *f);
    out.append("</numRef></");
    out.append(element).push_back('>');
}

constexpr std::string_view kSolidLine = "<a:ln><a:prstDash val=\"solid\"/></a:ln>";

void write_series(std::string& out, const ChartSeriesSpec& s, std::uint64_t i, ChartKind kind) {
    using enum ChartKind;
    out.append("<ser>");
    val_unsigned(out, "idx", i);
    val_unsigned(out, "order", i);
    if (s.title_ref) {
        out.append("<tx><strRef>");
        text_element(out, "f", *s.title_ref);
        out.append("</strRef></tx>");
    } else if (s.title_literal) {
        out.append("<tx>");
        text_element(out, "v", *s.title_literal);
        out.append("</tx>");
    }
    out.append("<spPr>");
    if (s.colour) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.append("<a:solidFill><a:srgbClr val=\"");
        for (int shift = 20; shift >= 0; shift -= 4)
            out.push_back(kHex[(*s.colour >> shift) & 0xF]);
        out.append("\"/></a:solidFill>");
    }
    out.append(kSolidLine).append("</spPr>");
    if (kind == Line || kind == Line3D || kind == Scatter || kind == Radar) {
        out.append("<marker>");
        val_element(out, "symbol", s.marker_symbol.value_or("none"));
        if (s.marker_size) val_unsigned(out, "size", *s.marker_size);
        out.append("<spPr>").append(kSolidLine).append("</spPr></marker>");
    }
    if (kind == Scatter || kind == Bubble) {
        formula_ref(out, "xVal", s.x_ref);
        formula_ref(out, "yVal", s.y_ref);
        if (kind == Bubble) formula_ref(out, "bubbleSize", s.bubble_size_ref);
    } else {
        formula_ref(out, "cat", s.cat_ref);
        formula_ref(out, "val", s.val_ref);
    }
    if (kind == Line || kind == Line3D || kind == Scatter)
        val_element(out, "smooth", s.smooth.value_or(false) ? "1" : "0");
    out.append("</ser>");
}

constexpr std::string_view kScaling = "<scaling><orientation val=\"minMax\"/></scaling>";
constexpr std::string_view kNoTicks =
    "<majorTickMark val=\"none\"/><minorTickMark val=\"none\"/>";

void cat_axis(std::string& out, std::uint64_t id, std::uint64_t cross) {
    out.append("<catAx>");
    val_unsigned(out, "axId", id);
    out.append(kScaling).append("<axPos val=\"l\"/>").append(kNoTicks);
    val_unsigned(out, "crossAx", cross);
    out.append("<lblOffset val=\"100\"/></catAx>");
}

void val_axis(std::string& out, std::uint64_t id, std::uint64_t cross) {
    out.append("<valAx>");
    val_unsigned(out, "axId", id);
    out.append(kScaling).append("<axPos val=\"l\"/><majorGridlines/>").append(kNoTicks);
    val_unsigned(out, "crossAx", cross);
    out.append("</valAx>");
}

void ser_axis(std::string& out, std::uint64_t id, std::uint64_t cross) {
    out.append("<serAx>");
    val_unsigned(out, "axId", id);
    out.append(kScaling).append("<axPos val=\"b\"/>");
    val_unsigned(out, "crossAx", cross);
    out.append("</serAx>");
}

}  // namespace

std::string write_chart_xml(const ChartSpec& chart) {
    using enum ChartKind;
    const ChartKind kind = chart.kind;
    std::string out;
    out.reserve(4096);
    out.append("<chartSpace xmlns:a=\"").append(kDrawingMlNs);
    out.append("\" xmlns=\"").append(kChartNs).append("\">");
    if (chart.style) val_unsigned(out, "style", *chart.style);
    out.append("<chart>");
    if (chart.title) {
        out.append("<title><tx><rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r>");
        text_element(out, "a:t", *chart.title);
        out.append("</a:r></a:p></rich></tx></title>");
    }
    if (is_3d(kind))
        out.append(
            "<view3D><rotX val=\"15\"/><rotY val=\"20\"/><rAngAx val=\"0\"/>"
            "<perspective val=\"30\"/></view3D>");
    const std::string_view group = group_element(kind);
    out.append("<plotArea><").append(group).push_back('>');
    switch (kind) {
        case Bar:
        case Bar3D:
        case Column:
        case Column3D:
            val_element(out, "barDir", kind == Bar || kind == Bar3D ? "bar" : "col");
            val_element(out, "grouping", bar_grouping(chart.grouping));
            break;
        case Line:
        case Line3D:
        case Area:
        case Area3D: val_element(out, "grouping", line_grouping(chart.grouping)); break;
        case Pie:
        case Pie3D:
        case Doughnut: out.append("<varyColors val=\"1\"/>"); break;
        case Radar: out.append("<radarStyle val=\"standard\"/>"); break;
        case Surface:
        case Surface3D: out.append("<wireframe val=\"0\"/>"); break;
        // Readers refuse a scatter group without its style.
        case Scatter: out.append("<scatterStyle val=\"lineMarker\"/>"); break;
        case Bubble:
        case Stock: break;
    }
    for (std::size_t i = 0; i < chart.series.size(); ++i)
        write_series(out, chart.series[i], i, kind);
    switch (kind) {
        case Bar:
        case Column:
            out.append("<gapWidth val=\"150\"/>");
            if (chart.grouping == ChartGrouping::Stacked ||
                chart.grouping == ChartGrouping::PercentStacked)
                out.append("<overlap val=\"100\"/>");
            break;
        case Bar3D:
        case Column3D: out.append("<gapWidth val=\"150\"/><gapDepth val=\"150\"/>"); break;
        case Pie: out.append("<firstSliceAng val=\"0\"/>"); break;
        case Doughnut: out.append("<firstSliceAng val=\"0\"/><holeSize val=\"50\"/>"); break;
        case Stock: out.append("<hiLowLines/>"); break;
        default: break;
    }
    const bool no_axes = kind == Pie || kind == Pie3D || kind == Doughnut;
    const bool xy = kind == Scatter || kind == Bubble;
    const bool series_axis = kind == Bar3D || kind == Column3D || kind == Line3D ||
                             kind == Area3D || kind == Surface || kind == Surface3D;
    if (xy) {
        out.append("<axId val=\"10\"/><axId val=\"20\"/>");
    } else if (!no_axes) {
        out.append("<axId val=\"10\"/><axId val=\"100\"/>");
        if (series_axis) out.append("<axId val=\"1000\"/>");
    }
    out.append("</").append(group).push_back('>');
    if (xy) {
        val_axis(out, 10, 20);
        val_axis(out, 20, 10);
    } else if (!no_axes) {
        cat_axis(out, 10, 100);
        val_axis(out, 100, 10);
        if (series_axis) ser_axis(out, 1000, 10);
    }
    out.append("</plotArea><legend>");
    val_element(out, "legendPos", chart.legend_pos.value_or("r"));
    out.append("</legend><plotVisOnly val=\"1\"/><dispBlanksAs val=\"gap\"/>");
    out.append("</chart></chartSpace>");
    return out;
}

namespace {

void anchor_point(std::string& out, std::string_view element,
                  const package::DrawingAnchorPoint& p) {
    out.push_back('<');
    out.append(element).append("><col>");
    write_decimal(out, p.col);
    out.append("</col><colOff>");
    append(out, p.col_off);
    out.append("</colOff><row>");
    write_decimal(out, p.row);
    out.append("</row><rowOff>");
    append(out, p.row_off);
    out.append("</rowOff></");
    out.append(element).push_back('>');
}

void extent(std::string& out, std::int64_t cx, std::int64_t cy) {
    out.append("<ext");
    attr_signed(out, "cx", cx);
    attr_signed(out, "cy", cy);
    out.append("/>");
}

}  // namespace

void write_anchor_xml(std::string& out, const package::DrawingImagePlacement& anchor,
                      std::string_view object) {
    if (const auto* one = std::get_if<package::OneCellImagePlacement>(&anchor)) {
        out.append("<oneCellAnchor>");
        anchor_point(out, "from", one->from);
        extent(out, one->cx, one->cy);
        out.append(object).append("<clientData/></oneCellAnchor>");
    } else if (const auto* two = std::get_if<package::TwoCellImagePlacement>(&anchor)) {
        out.append("<twoCellAnchor");
        if (two->edit_as) attr(out, "editAs", *two->edit_as);
        out.push_back('>');
        anchor_point(out, "from", two->from);
        anchor_point(out, "to", two->to);
        out.append(object).append("<clientData/></twoCellAnchor>");
    } else {
        const auto& abs = std::get<package::AbsoluteImagePlacement>(anchor);
        out.append("<absoluteAnchor><pos");
        attr_signed(out, "x", abs.x);
        attr_signed(out, "y", abs.y);
        out.append("/>");
        extent(out, abs.cx, abs.cy);
        out.append(object).append("<clientData/></absoluteAnchor>");
    }
}

DrawingTexts write_drawing_xml(std::span<const ChartSpec> charts,
                               std::span<const std::string> chart_targets,
                               std::span<const PicturePlacement> pictures,
                               std::span<const std::string> picture_targets) {
    DrawingTexts texts;
    std::string& out = texts.drawing;
    out.append("<wsDr xmlns:a=\"").append(kDrawingMlNs);
    out.append("\" xmlns:c=\"").append(kChartNs);
    out.append("\" xmlns:r=\"").append(kRelNs);
    out.append("\" xmlns=\"").append(kSheetDrawingNs).append("\">");
    std::string object;
    for (std::size_t i = 1; i <= charts.size(); ++i) {
        object.clear();
        object.append("<graphicFrame><nvGraphicFramePr><cNvPr id=\"");
        write_decimal(object, i);
        object.append("\" name=\"Chart ");
        write_decimal(object, i);
        object.append("\"/><cNvGraphicFramePr/></nvGraphicFramePr><xfrm/><a:graphic>");
        object.append("<a:graphicData uri=\"").append(kChartNs).append("\"><c:chart r:id=\"rId");
        write_decimal(object, i);
        object.append("\"/></a:graphicData></a:graphic></graphicFrame>");
        write_anchor_xml(out, charts[i - 1].anchor, object);
    }
    for (const PicturePlacement& picture : pictures) {
        object.clear();
        object.append("<pic><nvPicPr><cNvPr id=\"");
        write_decimal(object, picture.rel_id);
        object.append("\" name=\"Picture ");
        write_decimal(object, picture.rel_id);
        object.append(
            "\"/><cNvPicPr><a:picLocks noChangeAspect=\"1\"/></cNvPicPr></nvPicPr>"
            "<blipFill><a:blip r:embed=\"rId");
        write_decimal(object, picture.rel_id);
        object.append(
            "\"/><a:stretch><a:fillRect/></a:stretch></blipFill><spPr>"
            "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></spPr></pic>");
        write_anchor_xml(out, picture.anchor, object);
    }
    out.append("</wsDr>");

    std::string& rels = texts.relationships;
    rels.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"");
    rels.append(kPackageRelNs).append("\">");
    std::uint64_t k = 0;
    for (const std::string& target : chart_targets) {
        rels.append("<Relationship Type=\"")
            .append(package::relationship_type::office(package::relationship_type::kChart))
            .append("\"");
        attr(rels, "Target", target);
        rels.append(" Id=\"rId");
        write_decimal(rels, ++k);
        rels.append("\"/>");
    }
    for (std::size_t j = 0; j < pictures.size() && j < picture_targets.size(); ++j) {
        rels.append("<Relationship Type=\"")
            .append(package::relationship_type::office(package::relationship_type::kImage))
            .append("\"");
        attr(rels, "Target", picture_targets[j]);
        rels.append(" Id=\"rId");
        write_decimal(rels, pictures[j].rel_id);
        rels.append("\"/>");
    }
    rels.append("</Relationships>");
    return texts;
}

std::string_view image_extension(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpeg";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::Emf: return "emf";
        case ImageFormat::Wmf: return "wmf";
    }
    return "png";
}

std::string_view image_content_type(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return package::content_type::kPng;
        case ImageFormat::Jpeg: return package::content_type::kJpeg;
        case ImageFormat::Gif: return package::content_type::kGif;
        case ImageFormat::Bmp: return package::content_type::kBmp;
        case ImageFormat::Emf: return package::content_type::kEmf;
        case ImageFormat::Wmf: return package::content_type::kWmf;
    }
    return package::content_type::kPng;
}

}  // namespace belvo::write
