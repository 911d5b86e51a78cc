// Answers the page's files from the embedded assets (the index with its content security
// policy) and the workspace's pictures from disk.

#include "host/page_scheme.hpp"

#include "host/scheme_response.hpp"
#include "main/workspace_images.hpp"

namespace tessoly::host {
namespace {

std::string path_of_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  return path && *path ? path : "/";
}

}  // namespace

void PageSchemes::register_on(WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, kImageScheme, on_image_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure, so the page is a secure context (clipboard); CORS-enabled, so module scripts and
  // their on-demand chunks load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kImageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kImageScheme);
}

void PageSchemes::on_page_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<PageSchemes*>(raw);
  std::string path = path_of_request(request);
  if (path == kBridgePath) {
    self->bridge_.accept(request);
    return;
  }
  if (path == "/") path = "/index.html";
  const EmbeddedAsset* asset = self->page_.context.find_asset(path);
  if (!asset) {
    respond_not_found(request);
    return;
  }
  GBytes* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  const std::string policy = path == "/index.html" ? self->page_.context.index_policy : std::string();
  respond_bytes(request, bytes, std::string(asset->mime), policy);
  g_bytes_unref(bytes);
}

void PageSchemes::on_image_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<PageSchemes*>(raw);
  // The path part keeps its percent escapes: take it from the full URI.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kImageScheme) + "://localhost/";
  if (!self->page_.app || !uri.starts_with(prefix)) {
    respond_not_found(request);
    return;
  }
  auto image = load_workspace_image(self->page_.app->state, std::string_view(uri).substr(prefix.size() - 1));
  if (!image) {
    respond_not_found(request);
    return;
  }
  GBytes* bytes = bytes_owning(std::move(image->bytes));
  // Readable by the page itself (fetch, an untainted canvas), so exports can inline pictures.
  respond_bytes(request, bytes, image->mime, "", kPageOrigin);
  g_bytes_unref(bytes);
}

}  // namespace tessoly::host
