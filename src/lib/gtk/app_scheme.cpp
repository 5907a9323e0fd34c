#include "lib/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "core/asset_paths.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A ".." segment in the decoded path never reaches the asset table: 404, empty body.
bool refuse_parent_segment(WebKitURISchemeRequest* request, const char* path) {
  char* decoded = g_uri_unescape_string(path, nullptr);
  // An invalid escape is left as it stands, as the path is then checked undecoded.
  bool refused = asset_path_has_parent_segment(decoded != nullptr ? decoded : path);
  g_free(decoded);
  if (!refused) return false;
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  webkit_uri_scheme_response_set_status(response, 404, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  return true;
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* context = static_cast<const app_context::ApplicationContext*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !app_context::is_app_url(uri)) {
    finish_with_error(request, "Unknown app address");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == nullptr) path = "/";
  if (refuse_parent_segment(request, path)) return;
  auto asset = app_context::serve_asset(context->assets, path);
  if (!asset) {
    write_diagnostic_log("WARN", asset.error().message);
    finish_with_error(request, asset.error().message);
    return;
  }

  auto* body = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string content_type =
      asset->mime_type.starts_with("text/") ? asset->mime_type + "; charset=utf-8" : asset->mime_type;
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (asset->is_html) {
    soup_message_headers_append(headers, "Content-Security-Policy", context->content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const app_context::ApplicationContext* context_data) {
  const std::string scheme(app_context::kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<app_context::ApplicationContext*>(context_data), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace mirel::gtk
