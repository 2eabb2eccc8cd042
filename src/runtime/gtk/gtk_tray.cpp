// Tray icons on Linux desktops. When a StatusNotifierWatcher owns its name on the session bus
// (KDE, GNOME with the AppIndicator extension, most current panels) the icon is a
// StatusNotifierItem: our own object on the bus, registered with the watcher; the host's
// `Activate` is the left click and its `ContextMenu` (the right click) pops our GtkMenu up.
// No D-Bus menu is exported, so hosts must ask for the menu instead of opening it on every
// click. Otherwise the icon is an XEmbed icon (GtkStatusIcon) for the older X11 trays, where
// the button releases are read directly: left reveals, right opens the menu.
//
// Hiding a StatusNotifierItem gives its bus name up, which the watcher sees and drops; showing
// it again takes a fresh name and registers anew. "Shown" is true only while a host holds the
// icon: an embedded XEmbed icon, or an item the watcher accepted while it still runs.
#include <gio/gio.h>
#include <unistd.h>

#include "gtk_internal.h"

namespace hollet::runtime::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

struct GtkTray {
  TrayOptions options;
  bool visible = true;
  GtkWidget* menu = nullptr;
  GdkPixbuf* pixbuf = nullptr;

  // XEmbed
  GtkStatusIcon* status_icon = nullptr;

  // StatusNotifierItem
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object_id = 0;
  guint name_id = 0;
  guint watcher_watch = 0;
  unsigned name_serial = 0;
  std::string bus_name;
  bool name_owned = false;
  bool registered = false;
  GCancellable* cancellable = nullptr;
  bool last_shown = false;

  ~GtkTray() {
    if (cancellable) {
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
    }
    if (name_id) g_bus_unown_name(name_id);
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    if (object_id && bus) g_dbus_connection_unregister_object(bus, object_id);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon) g_object_unref(status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (menu) gtk_widget_destroy(menu);
    if (pixbuf) g_object_unref(pixbuf);
  }
};

namespace {

// Handlers hold a weak reference: the tray may be gone when a late bus reply arrives.
struct TrayRef {
  std::weak_ptr<GtkTray> tray;
};

std::shared_ptr<GtkTray> lock(gpointer data) { return static_cast<TrayRef*>(data)->tray.lock(); }
void free_ref(gpointer data) { delete static_cast<TrayRef*>(data); }

void popup_menu(GtkTray& tray, const GdkEvent* trigger) { gtk_menu_popup_at_pointer(GTK_MENU(tray.menu), trigger); }

// A host's ContextMenu call carries no X event: place the menu at the root position it names.
void popup_menu_at(GtkTray& tray, int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  GdkRectangle spot{x / scale, y / scale, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(tray.menu), root, &spot, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void report_click(GtkTray& tray, int x, int y) {
  if (!tray.options.on_icon) return;
  TrayIconEvent event;
  event.kind = TrayIconEventKind::Click;
  event.button = MouseButton::Left;
  event.state = MouseButtonState::Up;
  event.icon_id = tray.options.id;
  event.position = {x, y};
  tray.options.on_icon(event);
}

bool is_shown(const GtkTray& tray) {
  if (!tray.visible) return false;
  if (tray.status_icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_status_icon_is_embedded(tray.status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return tray.registered;
}

// Tells the application when a host takes the icon or lets it go.
void report_shown(GtkTray& tray) {
  const bool shown = is_shown(tray);
  if (shown == tray.last_shown) return;
  tray.last_shown = shown;
  if (tray.options.on_shown) tray.options.on_shown(shown);
}

void set_registered(GtkTray& tray, bool registered) {
  tray.registered = registered;
  report_shown(tray);
}

GtkWidget* build_menu(const std::shared_ptr<GtkTray>& tray) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (std::size_t i = 0; i < tray->options.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(tray->options.menu[i].text.c_str());
    g_object_set_data(G_OBJECT(item), "hollet-item", GSIZE_TO_POINTER(i));
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
          auto tray = lock(data);
          if (!tray || !tray->options.on_menu) return;
          auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "hollet-item"));
          // Copy the id: the handler may end the application and free the tray.
          std::string id = tray->options.menu.at(index).id;
          auto handler = tray->options.on_menu;
          handler(id);
        }),
        new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }
  return menu;
}

GdkPixbuf* pixbuf_of(const std::optional<WindowIcon>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4 || icon->width == 0) return nullptr;
  GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// ---- StatusNotifierItem ----

GVariant* icon_pixmaps(const GtkTray& tray) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  const auto& icon = tray.options.icon;
  if (icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
    // ARGB32 in network byte order.
    std::vector<guint8> argb(icon->rgba.size());
    for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto tray = lock(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!tray) return;
  gint32 x = 0, y = 0;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) g_variant_get(parameters, "(ii)", &x, &y);
  const std::string_view name = method;
  if (name == "Activate")
    report_click(*tray, x, y);
  else if (name == "ContextMenu")
    popup_menu_at(*tray, x, y);
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer data) {
  auto tray = lock(data);
  if (!tray) return nullptr;
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : tray->options.id.c_str());
  if (name == "Title") return g_variant_new_string(tray->options.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return icon_pixmaps(*tray);
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "ToolTip") {
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new("(s@a(iiay)ss)", "", empty, tray->options.tooltip.c_str(), "");
  }
  return nullptr;
}

void register_with_watcher(const std::shared_ptr<GtkTray>& tray) {
  if (!tray->name_owned || !tray->visible) return;
  g_dbus_connection_call(
      tray->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, tray->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto tray = lock(data);
        free_ref(data);
        if (reply) g_variant_unref(reply);
        if (error) {
          g_error_free(error);
          return;
        }
        if (tray && tray->name_owned && tray->visible) set_registered(*tray, true);
      },
      new TrayRef{tray});
}

void own_item_name(const std::shared_ptr<GtkTray>& tray) {
  tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++tray->name_serial);
  tray->name_id = g_bus_own_name_on_connection(
      tray->bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) {
          tray->name_owned = true;
          register_with_watcher(tray);
        }
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) {
          tray->name_owned = false;
          set_registered(*tray, false);
        }
      },
      new TrayRef{tray}, free_ref);
}

void release_item_name(GtkTray& tray) {
  if (tray.name_id) g_bus_unown_name(tray.name_id);
  tray.name_id = 0;
  tray.name_owned = false;
  set_registered(tray, false);
}

std::expected<void, std::string> start_status_notifier(const std::shared_ptr<GtkTray>& tray) {
  static const GDBusInterfaceVTable vtable{item_method, item_property, nullptr, {}};
  GError* error = nullptr;
  tray->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (!tray->node) {
    std::string text = error ? error->message : "invalid item description";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  tray->object_id = g_dbus_connection_register_object(tray->bus, kItemPath, tray->node->interfaces[0], &vtable,
                                                      new TrayRef{tray}, free_ref, &error);
  if (!tray->object_id) {
    std::string text = error ? error->message : "could not export the tray item";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  tray->cancellable = g_cancellable_new();
  own_item_name(tray);
  // A watcher that restarts forgets its items: register again when it comes back.
  tray->watcher_watch = g_bus_watch_name_on_connection(
      tray->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) register_with_watcher(tray);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) set_registered(*tray, false);
      },
      new TrayRef{tray}, free_ref);
  return {};
}

bool watcher_running(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// ---- XEmbed ----

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void start_status_icon(const std::shared_ptr<GtkTray>& tray) {
  tray->status_icon = tray->pixbuf ? gtk_status_icon_new_from_pixbuf(tray->pixbuf) : gtk_status_icon_new();
  gtk_status_icon_set_tooltip_text(tray->status_icon, tray->options.tooltip.c_str());
  gtk_status_icon_set_title(tray->status_icon, tray->options.tooltip.c_str());
  if (g_get_prgname()) gtk_status_icon_set_name(tray->status_icon, g_get_prgname());
  g_signal_connect_data(
      tray->status_icon, "button-release-event",
      G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
        auto tray = lock(data);
        if (!tray || event->type != GDK_BUTTON_RELEASE) return FALSE;
        if (event->button == GDK_BUTTON_PRIMARY && !tray->options.menu_on_left_click) {
          report_click(*tray, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
          return TRUE;
        }
        if (event->button == GDK_BUTTON_SECONDARY ||
            (event->button == GDK_BUTTON_PRIMARY && tray->options.menu_on_left_click)) {
          popup_menu(*tray, reinterpret_cast<GdkEvent*>(event));
          return TRUE;
        }
        return FALSE;
      }),
      new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
  g_signal_connect_data(
      tray->status_icon, "notify::embedded", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        if (auto tray = lock(data)) report_shown(*tray);
      }),
      new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
  gtk_status_icon_set_visible(tray->status_icon, TRUE);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::expected<void, std::string> GtkBackend::create_tray(TrayOptions options) {
  if (trays_.contains(options.id))
    return std::unexpected("a tray icon with the id \"" + options.id + "\" exists already");
  auto tray = std::make_shared<GtkTray>();
  tray->options = std::move(options);
  tray->pixbuf = pixbuf_of(tray->options.icon);
  tray->menu = build_menu(tray);

  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (tray->bus && watcher_running(tray->bus)) {
    if (auto started = start_status_notifier(tray); !started) return started;
  } else {
    start_status_icon(tray);
  }
  trays_.emplace(tray->options.id, std::move(tray));
  return {};
}

bool GtkBackend::has_tray(std::string_view id) { return trays_.find(id) != trays_.end(); }

std::expected<void, std::string> GtkBackend::set_tray_visible(std::string_view id, bool visible) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::unexpected(std::string("no tray icon with that id"));
  auto& tray = found->second;
  if (tray->visible == visible) return {};
  tray->visible = visible;
  if (tray->status_icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(tray->status_icon, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
    report_shown(*tray);
  } else if (visible) {
    own_item_name(tray);
  } else {
    release_item_name(*tray);
  }
  return {};
}

bool GtkBackend::tray_shown(std::string_view id) {
  auto found = trays_.find(id);
  return found != trays_.end() && is_shown(*found->second);
}

}  // namespace hollet::runtime::gtk
