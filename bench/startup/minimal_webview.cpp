// The floor for the start-up benchmark: one GTK window with a WebKitGTK view loading an empty
// page, built like the HUD's window (620 x 760, undecorated, alpha visual). When the page's
// script first runs it posts a message; the program then appends "ready" to the file named
// by HOLLET_BENCH_READY, the same moment the HUD marks by its first command.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kEmptyPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>empty</title></head><body>"
    "<script>window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>";

void mark_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (const char* path = std::getenv("HOLLET_BENCH_READY")) {
    if (std::FILE* file = std::fopen(path, "a")) {
      std::fputs("ready\n", file);
      std::fclose(file);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 620, 760);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(mark_ready), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kEmptyPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
