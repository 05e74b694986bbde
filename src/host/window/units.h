// The window host's names for the shared geometry types.
#pragma once

#include "base/geometry.h"

namespace brelq::window {

using ::brelq::LogicalPixels;
using ::brelq::LogicalPosition;
using ::brelq::LogicalSize;
using ::brelq::PhysicalPixels;
using ::brelq::PhysicalPosition;
using ::brelq::PhysicalSize;
using ::brelq::PixelUnit;
using ::brelq::Position;
using ::brelq::Rgba;
using ::brelq::Size;
using ::brelq::SizeConstraints;

using ::brelq::check_scale;
using ::brelq::round_to_i32;
using ::brelq::round_to_u32;

// A window size limit as configured (one dimension).
using SizeLimit = PixelUnit;

}  // namespace brelq::window
