#include "host/gtk_host.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>

#include "core/emit.hpp"
#include "core/log.hpp"
#include "host/gtk_dialogs.hpp"
#include "commands/unsaved/unsaved_commands.hpp"
#include "main/bridge_request.hpp"
#include "main/invoke_handler.hpp"
#include "main/workspace_images.hpp"

#include "host/scheme_response.hpp"

namespace tessoly::host {
namespace {

std::string path_of_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  return path && *path ? path : "/";
}

}  // namespace

void GtkHost::register_schemes() {
  webkit_web_context_register_uri_scheme(web_context_, kPageScheme, on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kImageScheme, on_image_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Secure, so the page is a secure context (clipboard); CORS-enabled, so module scripts and
  // their on-demand chunks load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kImageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kImageScheme);
}

// ---- Schemes --------------------------------------------------------------------------

void GtkHost::on_page_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  std::string path = path_of_request(request);
  if (path == kBridgePath) {
    self->accept_request(request);
    return;
  }
  if (path == "/") path = "/index.html";
  const EmbeddedAsset* asset = self->context_.find_asset(path);
  if (!asset) {
    respond_not_found(request);
    return;
  }
  GBytes* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  const std::string policy = path == "/index.html" ? self->context_.index_policy : std::string();
  respond_bytes(request, bytes, std::string(asset->mime), policy);
  g_bytes_unref(bytes);
}

void GtkHost::on_image_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  // The path part keeps its percent escapes: take it from the full URI.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kImageScheme) + "://localhost/";
  if (!self->app_ || !uri.starts_with(prefix)) {
    respond_not_found(request);
    return;
  }
  auto image = load_workspace_image(self->app_->state, std::string_view(uri).substr(prefix.size() - 1));
  if (!image) {
    respond_not_found(request);
    return;
  }
  auto* owned = new std::string(std::move(image->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  // Readable by the page itself (fetch, an untainted canvas), so exports can inline pictures.
  respond_bytes(request, bytes, image->mime, "", kPageOrigin);
  g_bytes_unref(bytes);
}

}  // namespace tessoly::host
