// Preloaded into the test's terminal (foot) only. KWin's virtual output
// reports a physical size of -1 mm, which foot 1.13 divides by and crashes
// (SIGFPE). The shim hands foot 0 mm instead, "unknown", which is what sway
// and mutter report for their virtual outputs and what foot handles.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <wayland-client.h>

enum { kMaxOutputs = 64 };

struct Wrapped {
  struct wl_proxy* proxy;
  const struct wl_output_listener* listener;
};

static struct Wrapped wrapped[kMaxOutputs];
static int wrappedCount;

static const struct wl_output_listener* original(struct wl_output* output) {
  for (int i = 0; i < wrappedCount; ++i) {
    if (wrapped[i].proxy == (struct wl_proxy*)output) {
      return wrapped[i].listener;
    }
  }
  return NULL;
}

static void geometry(void* data, struct wl_output* output, int32_t x, int32_t y, int32_t mmWidth,
                     int32_t mmHeight, int32_t subpixel, const char* make, const char* model,
                     int32_t transform) {
  const struct wl_output_listener* l = original(output);
  if (l && l->geometry) {
    l->geometry(data, output, x, y, mmWidth < 0 ? 0 : mmWidth, mmHeight < 0 ? 0 : mmHeight,
                subpixel, make, model, transform);
  }
}

static void mode(void* data, struct wl_output* output, uint32_t flags, int32_t width,
                 int32_t height, int32_t refresh) {
  const struct wl_output_listener* l = original(output);
  if (l && l->mode) l->mode(data, output, flags, width, height, refresh);
}

static void done(void* data, struct wl_output* output) {
  const struct wl_output_listener* l = original(output);
  if (l && l->done) l->done(data, output);
}

static void scale(void* data, struct wl_output* output, int32_t factor) {
  const struct wl_output_listener* l = original(output);
  if (l && l->scale) l->scale(data, output, factor);
}

// name and description exist from version 4 on; only then may the client's
// listener be read that far.
static void name(void* data, struct wl_output* output, const char* text) {
  const struct wl_output_listener* l = original(output);
  if (l && wl_proxy_get_version((struct wl_proxy*)output) >= 4 && l->name) {
    l->name(data, output, text);
  }
}

static void description(void* data, struct wl_output* output, const char* text) {
  const struct wl_output_listener* l = original(output);
  if (l && wl_proxy_get_version((struct wl_proxy*)output) >= 4 && l->description) {
    l->description(data, output, text);
  }
}

static const struct wl_output_listener forwarding = {geometry, mode, done,
                                                     scale,    name, description};

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static int (*real)(struct wl_proxy*, void (**)(void), void*);
  if (!real) {
    // POSIX guarantees a data pointer from dlsym converts to a function.
    void* symbol = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    memcpy(&real, &symbol, sizeof real);
  }
  if (strcmp(wl_proxy_get_class(proxy), "wl_output") == 0 && wrappedCount < kMaxOutputs) {
    wrapped[wrappedCount].proxy = proxy;
    wrapped[wrappedCount].listener = (const struct wl_output_listener*)implementation;
    ++wrappedCount;
    return real(proxy, (void (**)(void)) & forwarding, data);
  }
  return real(proxy, implementation, data);
}
