/*
 * Turns screen sizes and screens into JSON objects with fixed keys; a screen carries its two sizes
 * as separate values beside its own width and height.
 */
#include "shell/frontend/frontend.h"

namespace frelo::frontend {

base::Json ToJson(const ScreenSize& s) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "width", s.Width);
  base::JsonPut(j, "height", s.Height);
  return j;
}

base::Json ToJson(const Screen& s) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "isCurrent", s.IsCurrent);
  base::JsonPut(j, "isPrimary", s.IsPrimary);
  base::JsonPut(j, "width", s.Width);
  base::JsonPut(j, "height", s.Height);
  base::JsonPut(j, "size", s.Size);
  base::JsonPut(j, "physicalSize", s.PhysicalSize);
  return j;
}

}  // namespace frelo::frontend
