#include "python/turbo_drawings_py.hpp"

#include "python/runtime/args.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> charts_list(const std::vector<turbo::ChartInfo>&) {
    return py::make_list({});
}

py::PyResult<py::Ref> images_list(const std::vector<turbo::ImageInfo>&) {
    return py::make_list({});
}

}  // namespace belvo::turbo_py
