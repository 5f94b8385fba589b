#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "shell/content_sniff.h"

namespace tallyglass::shell {

std::string SniffContentType(std::string_view data) {
  gboolean uncertain = FALSE;
  std::unique_ptr<gchar, decltype(&g_free)> guessed(
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(data.data()),
                           std::min<size_t>(data.size(), 4096), &uncertain),
      &g_free);
  if (guessed && !uncertain) {
    std::unique_ptr<gchar, decltype(&g_free)> mime(g_content_type_get_mime_type(guessed.get()),
                                                   &g_free);
    if (mime && *mime.get()) return mime.get();
  }
  return "application/octet-stream";
}

}  // namespace tallyglass::shell
