// Where `read_excel(path).load_sheet(0).to_arrow()` spends its time on an XLSX workbook, stage
// by stage: inflating the first sheet part, loading the shared strings and styles, scanning
// the cells, joining the chunks into a range, resolving the columns and their data types, and
// converting the range to Arrow arrays; then the whole load through the frame layer's entry
// points. Each figure is the best of several runs (the machine may be shared).
//
//   bench_read_excel_split PATH [REPEATS]      (BELVO_NUM_THREADS picks the worker count)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/pool.hpp"
#include "frame/column_cells.hpp"
#include "frame/excelreader/reader.hpp"
#include "frame/excelsheet/sheet.hpp"
#include "frame/excelsheet/window.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/styles_index.hpp"
#include "reader/number_formats.hpp"
#include "reader/package_parts.hpp"
#include "reader/xlsx/sheet_data.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_read_excel_split: %s\n", what.c_str());
    std::exit(1);
}

struct Stages {
    double inflate = 0, shared = 0, scan = 0, release = 0, join = 0, columns = 0, index = 0,
           convert = 0, whole = 0;
    void keep_best(const Stages& o) {
        inflate = std::min(inflate, o.inflate);
        shared = std::min(shared, o.shared);
        scan = std::min(scan, o.scan);
        release = std::min(release, o.release);
        join = std::min(join, o.join);
        columns = std::min(columns, o.columns);
        index = std::min(index, o.index);
        convert = std::min(convert, o.convert);
        whole = std::min(whole, o.whole);
    }
};

Stages run_once(const std::string& path, const belvo::reader::SharedBytes& bytes) {
    using namespace belvo;
    Stages s;
    reader::PackageParts parts(bytes, reader::PlatformError::Kind::Xlsx);
    auto t = Clock::now();
    auto xml = parts.read("xl/worksheets/sheet1.xml");
    if (!xml || !*xml) fail("no xl/worksheets/sheet1.xml");
    s.inflate = since(t);

    t = Clock::now();
    auto sst_xml = parts.read("xl/sharedStrings.xml");
    if (!sst_xml) fail("shared strings do not read");
    auto shared = std::make_shared<const package::SharedStrings>(package::parse_shared_strings(
        *sst_xml ? std::string_view(**sst_xml) : std::string_view{}));
    std::vector<reader::NumberFormatClass> classes;
    if (auto styles = parts.read("xl/styles.xml"); styles && *styles)
        classes = reader::read_cell_format_classes(package::index_styles(**styles));
    s.shared = since(t);

    t = Clock::now();
    reader::RangeBuilder builder(shared);
    reader::xlsx::SheetDataOptions options;
    options.shared_strings = shared.get();
    options.shared_by_reference = true;
    options.format_classes = &classes;
    auto chunks = reader::xlsx::scan_sheet_data(**xml, options, builder);
    if (!chunks) fail(chunks.error().text());
    s.scan = since(t);

    t = Clock::now();
    std::string().swap(**xml);
    s.release = since(t);
    t = Clock::now();
    builder.append(std::move(*chunks));
    reader::Range range = std::move(builder).finish();
    s.join = since(t);

    t = Clock::now();
    LoadOptions load;
    HeaderSpec header = sheet_header_spec(load);
    auto data = build_loaded_range(std::move(range), std::move(header), load, SkipCheck::First);
    if (!data) fail("columns do not resolve");
    s.columns = since(t);

    t = Clock::now();
    {
        auto rows = data->selection();
        if (!rows) fail("rows do not select");
        const ColumnCells cells(data->range, range_columns(data->selected_columns), *rows);
        if (cells.column_count() != data->selected_columns.size()) fail("columns go missing");
    }
    s.index = since(t);

    t = Clock::now();
    DtypeWarnings warnings;
    auto batch = data->to_batch(warnings);
    if (!batch) fail("conversion fails");
    s.convert = since(t);

    t = Clock::now();
    auto opened = open_excel_reader_from_path(path);
    if (!opened) fail("workbook does not open");
    auto sheet = load_excel_sheet(opened->workbook, opened->sheets.at(0), LoadOptions{});
    if (!sheet) fail("sheet does not load");
    auto whole = excel_sheet_to_batch(*sheet, warnings);
    if (!whole) fail("sheet does not convert");
    s.whole = since(t);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: bench_read_excel_split PATH [REPEATS]");
    const std::string path = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    Stages best = run_once(path, bytes);
    for (int i = 1; i < repeats; ++i)
        best.keep_best(run_once(path, bytes));
    const double staged = best.inflate + best.shared + best.scan + best.release + best.join +
                          best.columns + best.convert;
    std::printf("%zu workers, best of %d\n", belvo::pool_size(), repeats);
    std::printf("  inflate sheet   %7.3f s\n", best.inflate);
    std::printf("  shared + styles %7.3f s\n", best.shared);
    std::printf("  scan cells      %7.3f s\n", best.scan);
    std::printf("  free the XML    %7.3f s   (freed whole; the reader hands large parts back)\n",
                best.release);
    std::printf("  join to range   %7.3f s\n", best.join);
    std::printf("  columns, dtypes %7.3f s\n", best.columns);
    std::printf("  (column index   %7.3f s, part of the conversion)\n", best.index);
    std::printf("  to Arrow        %7.3f s\n", best.convert);
    std::printf("  stages, summed  %7.3f s\n", staged);
    std::printf("  whole load      %7.3f s   (shared strings beside the inflate)\n", best.whole);
    return 0;
}
