#include "input/common/xkb.h"

#include <cstdarg>

namespace input::common {
namespace {

void silent(xkb_context* /*context*/, xkb_log_level /*level*/, const char* /*format*/,
            va_list /*arguments*/) {}

}  // namespace

XkbContext quietXkbContext() {
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (context) {
    xkb_context_set_log_fn(context.get(), &silent);
  }
  return context;
}

}  // namespace input::common
