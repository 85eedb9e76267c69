// The features layer passes failures on with base/expected.hpp's pair; these names remain
// only for the diff units until they move to it.
#pragma once

#include "base/expected.hpp"

#define FEAT_TRY BELVO_TRY
#define FEAT_CHECK BELVO_CHECK
