// The chart and picture records of a sheet as the lists of dictionaries their getters return.
#pragma once

#include <vector>

#include "python/runtime/result.hpp"
#include "turbo/mod/drawings.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> charts_list(const std::vector<turbo::ChartInfo>& charts);
py::PyResult<py::Ref> images_list(const std::vector<turbo::ImageInfo>& images);

}  // namespace belvo::turbo_py
