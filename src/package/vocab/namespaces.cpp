// The namespaces the readers know and the prefixes writers bind them to.
#include "package/vocab/namespaces.hpp"

#include <algorithm>
#include <array>

namespace belvo::package::xmlns {

namespace {

struct Binding {
    std::string_view prefix;
    std::string_view uri;
};

// Each namespace with the prefixes writers bind it to, the first binding of a namespace giving
// the prefix a respelled part takes. A prefix may stand for more than one namespace (`x` for
// SpreadsheetML in parts written by the Open XML SDK, and for the legacy drawing's Excel
// namespace), since the readers know both. The namespaces of both conformance classes, of the
// extensions the application writes, and of OpenDocument are here: an element of any other
// namespace is foreign to every reader.
constexpr Binding kBindings[] = {
    // SpreadsheetML and the package.
    {"x", kSpreadsheetMain},
    {"x", "http://purl.oclc.org/ooxml/spreadsheetml/main"},
    {"r", kOfficeRelationships},
    {"r", kOfficeRelationshipsStrict},
    {"pr", kPackageRelationships},
    {"ct", kContentTypes},
    {"cp", kCoreProperties},
    {"ep", kExtendedProperties},
    {"ep", "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"},
    {"op", kCustomProperties},
    {"op", "http://purl.oclc.org/ooxml/officeDocument/customProperties"},
    {"vt", kDocPropsVTypes},
    {"vt", "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"},
    {"dc", kDublinCore},
    {"dcterms", kDublinCoreTerms},
    {"dcmitype", "http://purl.org/dc/dcmitype/"},
    {"xsi", kXmlSchemaInstance},
    {"xsd", "http://www.w3.org/2001/XMLSchema"},
    {"mc", kMarkupCompatibility},
    {"s", "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
    {"s", "http://purl.oclc.org/ooxml/officeDocument/sharedTypes"},
    {"ds", "http://schemas.openxmlformats.org/officeDocument/2006/customXml"},
    {"ds", "http://purl.oclc.org/ooxml/officeDocument/customXml"},
    {"b", "http://schemas.openxmlformats.org/officeDocument/2006/bibliography"},
    {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"m", "http://purl.oclc.org/ooxml/officeDocument/math"},
    // Signatures.
    {"dsig", "http://www.w3.org/2000/09/xmldsig#"},
    {"mdssi", "http://schemas.openxmlformats.org/package/2006/digital-signature"},
    {"xd", "http://uri.etsi.org/01903/v1.3.2#"},
    {"xd", "http://uri.etsi.org/01903/v1.4.1#"},
    // DrawingML.
    {"a", kDrawingMain},
    {"a", "http://purl.oclc.org/ooxml/drawingml/main"},
    {"xdr", kSpreadsheetDrawing},
    {"xdr", "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"},
    {"c", kChart},
    {"c", "http://purl.oclc.org/ooxml/drawingml/chart"},
    {"cdr", "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"},
    {"cdr", "http://purl.oclc.org/ooxml/drawingml/chartDrawing"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"pic", "http://purl.oclc.org/ooxml/drawingml/picture"},
    {"dgm", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"dgm", "http://purl.oclc.org/ooxml/drawingml/diagram"},
    {"lc", "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
    // The legacy drawing.
    {"v", kVml},
    {"o", kVmlOffice},
    {"x", kVmlExcel},
    {"w10", "urn:schemas-microsoft-com:office:word"},
    {"pvml", "urn:schemas-microsoft-com:office:powerpoint"},
    // The application's extensions.
    {"x12ac", "http://schemas.microsoft.com/office/spreadsheetml/2011/1/ac"},
    {"x14", kSpreadsheetMain2009},
    {"x14ac", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"},
    {"xm", kExtensionMain},
    {"xne", kExtensionMain},
    {"x15", "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"},
    {"x15ac", "http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac"},
    {"x16", "http://schemas.microsoft.com/office/spreadsheetml/2014/11/main"},
    {"x16r2", "http://schemas.microsoft.com/office/spreadsheetml/2015/02/main"},
    {"x16r3", "http://schemas.microsoft.com/office/spreadsheetml/2018/08/main"},
    {"xr", "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"},
    {"xr2", "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"},
    {"xr3", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3"},
    {"xr5", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision5"},
    {"xr6", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision6"},
    {"xr9", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision9"},
    {"xr10", "http://schemas.microsoft.com/office/spreadsheetml/2016/revision10"},
    {"xr16", "http://schemas.microsoft.com/office/spreadsheetml/2017/revision16"},
    {"xcalcf", "http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures"},
    {"xda", "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray"},
    {"xlrd", "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata"},
    {"xlrd2", "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata2"},
    {"xlrvr", "http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel"},
    {"xpdl", "http://schemas.microsoft.com/office/spreadsheetml/2016/pivotdefaultlayout"},
    {"xxl21", "http://schemas.microsoft.com/office/spreadsheetml/2021/extlinks2021"},
    {"xltc", kThreadedComments},
    {"xnsv", "http://schemas.microsoft.com/office/spreadsheetml/2019/namedsheetviews"},
    {"xfpb", "http://schemas.microsoft.com/office/spreadsheetml/2020/featurepropertybag"},
    {"xlpcalc", "http://schemas.microsoft.com/office/spreadsheetml/2020/pivotcalculated"},
    {"xlmsforms", "http://schemas.microsoft.com/office/spreadsheetml/2023/msForms"},
    {"mx", "http://schemas.microsoft.com/office/mac/excel/2008/main"},
    {"a14", "http://schemas.microsoft.com/office/drawing/2010/main"},
    {"a15", "http://schemas.microsoft.com/office/drawing/2012/main"},
    {"a16", "http://schemas.microsoft.com/office/drawing/2014/main"},
    {"a1611", "http://schemas.microsoft.com/office/drawing/2016/11/main"},
    {"asvg", "http://schemas.microsoft.com/office/drawing/2016/SVG/main"},
    {"c14", "http://schemas.microsoft.com/office/drawing/2007/8/2/chart"},
    {"c15", "http://schemas.microsoft.com/office/drawing/2012/chart"},
    {"c16", "http://schemas.microsoft.com/office/drawing/2014/chart"},
    {"c16r2", "http://schemas.microsoft.com/office/drawing/2015/06/chart"},
    {"c16r3", "http://schemas.microsoft.com/office/drawing/2017/03/chart"},
    {"cx", "http://schemas.microsoft.com/office/drawing/2014/chartex"},
    {"cx1", "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex"},
    {"cx2", "http://schemas.microsoft.com/office/drawing/2015/10/21/chartex"},
    {"cx3", "http://schemas.microsoft.com/office/drawing/2016/5/9/chartex"},
    {"cx4", "http://schemas.microsoft.com/office/drawing/2016/5/10/chartex"},
    {"cx5", "http://schemas.microsoft.com/office/drawing/2016/5/11/chartex"},
    {"cx6", "http://schemas.microsoft.com/office/drawing/2016/5/12/chartex"},
    {"cx7", "http://schemas.microsoft.com/office/drawing/2016/5/13/chartex"},
    {"cx8", "http://schemas.microsoft.com/office/drawing/2016/5/14/chartex"},
    {"cs", "http://schemas.microsoft.com/office/drawing/2012/chartStyle"},
    {"thm15", "http://schemas.microsoft.com/office/thememl/2012/main"},
    {"sle15", "http://schemas.microsoft.com/office/drawing/2012/slicer"},
    {"tsle", "http://schemas.microsoft.com/office/drawing/2012/timeslicer"},
    {"we", "http://schemas.microsoft.com/office/webextensions/webextension/2010/11"},
    {"wetp", "http://schemas.microsoft.com/office/webextensions/taskpanes/2010/11"},
    {"ax", "http://schemas.microsoft.com/office/2006/activeX"},
    {"mso", "http://schemas.microsoft.com/office/2006/01/customui"},
    {"mso14", "http://schemas.microsoft.com/office/2009/07/customui"},
    {"dm", "http://schemas.microsoft.com/DataMashup"},
    // OpenDocument.
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"math", "http://www.w3.org/1998/Math/MathML"},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
    {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"},
    {"manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"},
    {"of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"},
    {"db", "urn:oasis:names:tc:opendocument:xmlns:database:1.0"},
    {"smil", "urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"},
    {"anim", "urn:oasis:names:tc:opendocument:xmlns:animation:1.0"},
    {"ooo", "http://openoffice.org/2004/office"},
    {"ooow", "http://openoffice.org/2004/writer"},
    {"oooc", "http://openoffice.org/2004/calc"},
    {"dom", "http://www.w3.org/2001/xml-events"},
    {"xforms", "http://www.w3.org/2002/xforms"},
    {"rpt", "http://openoffice.org/2005/report"},
    {"xhtml", "http://www.w3.org/1999/xhtml"},
    {"grddl", "http://www.w3.org/2003/g/data-view#"},
    {"tableooo", "http://openoffice.org/2009/table"},
    {"drawooo", "http://openoffice.org/2010/draw"},
    {"officeooo", "http://openoffice.org/2009/office"},
    {"calcext", "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"},
    {"loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"},
    // LibreOffice's extensions of SpreadsheetML.
    {"loext", "http://schemas.libreoffice.org/"},
    {"field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"},
    {"formx", "urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0"},
    {"css3t", "http://www.w3.org/TR/css3-text/"},
};

// The prefixes, each once, sorted for the lookup a walk makes of every prefixed tag.
constexpr std::size_t count_prefixes() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kBindings); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || kBindings[j].prefix == kBindings[i].prefix;
        n += seen ? 0 : 1;
    }
    return n;
}

constexpr auto kPrefixes = [] {
    std::array<std::string_view, count_prefixes()> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kBindings); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < n; ++j)
            seen = seen || out[j] == kBindings[i].prefix;
        if (!seen) out[n++] = kBindings[i].prefix;
    }
    std::sort(out.begin(), out.end());
    return out;
}();

}  // namespace

bool is_format_prefix(std::string_view prefix) {
    return std::binary_search(kPrefixes.begin(), kPrefixes.end(), prefix);
}

bool is_format_namespace(std::string_view uri) {
    return format_prefix(uri).has_value();
}

std::optional<std::string_view> format_prefix(std::string_view uri) {
    for (const Binding& b : kBindings)
        if (b.uri == uri) return b.prefix;
    return std::nullopt;
}

bool binds_as_written(std::string_view prefix, std::string_view uri) {
    for (const Binding& b : kBindings)
        if (b.uri == uri && b.prefix == prefix) return true;
    return false;
}

}  // namespace belvo::package::xmlns
