// Pages in the GTK backend. One WebKitWebContext with one website data manager rooted in
// the app data folder serves every window, so local storage and its cross-window storage
// event are shared. The app's pages come from the "zorvel" scheme (secure, CORS-enabled,
// content type by extension, no content-security-policy header). Each window's content
// manager injects the interface script bound to its label at document start (top frame
// only) and receives page calls through the "zorvel" message handler. Navigations away
// from the app's pages are refused in every frame, so only the app's own content ever runs
// in a window and can reach the handler.
#include <libsoup/soup.h>
#include <cstring>

#include "../interface_script.h"
#include "../open_uri.h"
#include "../paths.h"
#include "base/app_facts.h"
#include "gtk_backend.h"
#include "gtk_internal.h"

namespace hollet::runtime::gtk {
namespace {

constexpr std::string_view kWebkitDataFolder = "webkit";

std::function<void(const std::string&)>& refused_navigation_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

bool is_app_uri(const char* uri) { return uri && is_app_url(uri); }

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> bytes;
  if (is_app_uri(uri) && path) bytes = backend->host().asset(path);
  if (!bytes) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  auto key = asset_key_for_path(path).value_or("/index.html");
  auto size = bytes->size();
  auto* heap = new std::string(std::move(*bytes));
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  GObjectPtr<WebKitURISchemeResponse> owned_response(webkit_uri_scheme_response_new(stream, static_cast<gint64>(size)));
  WebKitURISchemeResponse* response = owned_response.get();
  std::string type(content_type_for(key));
  if (type.starts_with("text/")) type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  GtkWin* win = target->backend->find(target->id);
  if (!win) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  g_autofree char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(win->view);
  // Every frame's navigation is held to the app's pages (see decide_policy), so a message
  // can only come from the app's own content; the top-level address decides.
  target->backend->host().page_message(target->id, uri ? uri : "", true, text ? text : "");
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                 (is_app_uri(uri) || (uri && std::strcmp(uri, "about:blank") == 0));
  if (allowed)
    webkit_policy_decision_use(decision);
  else {
    webkit_policy_decision_ignore(decision);
    if (auto& hook = refused_navigation_hook()) hook(uri ? uri : "");
  }
  // The web view never opens a window of its own: a page's new window for a website
  // address goes to the desktop's browser, anything else nowhere.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri && is_website_address(uri, facts::kWebsiteOrigin)) {
    if (auto opened = open_uri_in_browser(uri); !opened) g_warning("%s", opened.error().c_str());
  }
  return TRUE;
}

// WebKit draws alert and confirm inside the web view, where they cannot take the keyboard
// while the window refuses focus (a pinned HUD and its settings window do). They show
// instead as a small dialog window of their own, kept above and focusable, answered with
// the mouse or the keyboard; the page waits for the answer as before.
void on_script_dialog_response(GtkDialog* window, int response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(window));
}

// However the dialog window ends (an answer, or its window going with the page's), the page
// gets its answer, a refusal unless OK was chosen.
void on_script_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* window = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(window), parent ? gtk_window_get_title(parent) : "");
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
  webkit_script_dialog_ref(dialog);
  gtk_window_set_role(GTK_WINDOW(window), "script-dialog");
  g_signal_connect(window, "response", G_CALLBACK(on_script_dialog_response), dialog);
  g_signal_connect(window, "destroy", G_CALLBACK(on_script_dialog_destroyed), dialog);
  gtk_window_present(GTK_WINDOW(window));
  return TRUE;
}

}  // namespace

void set_refused_navigation_hook(std::function<void(const std::string& uri)> hook) {
  refused_navigation_hook() = std::move(hook);
}

std::expected<void, std::string> GtkBackend::init_web_context(const ApplicationContext& context) {
  auto data_dir = resolve_app_data_dir(context.config.identifier, process_environment());
  if (!data_dir) return std::unexpected(data_dir.error());
  auto base = (*data_dir / std::string(kWebkitDataFolder)).string();
  auto cache = (*data_dir / std::string(kWebkitDataFolder) / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return {};
}

WebKitWebView* GtkBackend::create_web_view(WindowId id, GtkWin& win, const WindowConfig& config) {
  win.content.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = win.content.get();
  auto script = host_->interface_script(id);
  // Only the app's own pages get the interface (navigation elsewhere is refused as well).
  std::string pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  UserScriptPtr interface(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, interface.get());
  if (config.initialization_script) {
    UserScriptPtr init(webkit_user_script_new(config.initialization_script->c_str(),
                                              WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content, init.get());
  }
  // Test hook for the real program's end-to-end tests: a script file named here runs in the
  // app's pages once their own scripts have run, and console messages are written out (the
  // web view writes them to standard error), so a test can see what the page drew.
  const char* probe_file = g_getenv("HOLLET_PAGE_PROBE");
  g_autofree gchar* probe = nullptr;
  if (probe_file != nullptr && *probe_file != '\0' && g_file_get_contents(probe_file, &probe, nullptr, nullptr)) {
    UserScriptPtr probe_script(webkit_user_script_new(probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr));
    webkit_user_content_manager_add_script(content, probe_script.get());
  }
  std::string signal = "script-message-received::" + std::string(kMessageHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), win.target.get());
  webkit_user_content_manager_register_script_message_handler(content, std::string(kMessageHandler).c_str());

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, probe != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Drawn in software: with GPU compositing the web view shows nothing at all where OpenGL is
  // missing or cannot give the window's alpha visual (virtual machines, some drivers, Xvfb);
  // the page looks the same without it, and the compositor's buffers were most of the web
  // process's memory.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  std::string uri = std::string(kAppOrigin) + "/" + config.page;
  webkit_web_view_load_uri(view, uri.c_str());
  return view;
}

std::expected<void, std::string> GtkBackend::eval(WindowId id, const std::string& script) {
  GtkWin* win = find(id);
  if (!win) return gone();
  webkit_web_view_evaluate_javascript(win->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

void GtkBackend::deliver_reply(WindowId id, std::uint64_t call_id, bool ok, const std::string& json) {
  (void)eval(id, reply_script(call_id, ok, json));
}

std::expected<void, std::string> GtkBackend::deliver_event(WindowId id, std::string_view event,
                                                           const std::string& payload_json) {
  return eval(id, event_script(event, payload_json));
}

}  // namespace hollet::runtime::gtk
