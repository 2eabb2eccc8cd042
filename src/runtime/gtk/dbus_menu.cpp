// The menu's answers are built from the list of labels on every call: with three fixed items
// there is nothing worth caching, and no state can go stale.
#include "dbus_menu.h"

#include <utility>

namespace hollet::runtime::gtk {
namespace {

// Sent with each GetLayout answer. It can stay constant because labels_ is set in the constructor
// and not changed afterwards.
constexpr guint32 kRevision = 1;
// GDBus checks a call's arguments against these signatures before it reaches DbusMenu::call, which
// is why that method unpacks them without testing their types. A signature changed here needs the
// matching format string changed there.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// Hosts read an underscore as a mnemonic mark; the menu has no keyboard accelerators.
std::string without_mnemonics(std::string_view label) {
  std::string text;
  for (char c : label) {
    // Doubling the mark makes the host show one plain underscore: "a_b" is sent as "a__b".
    if (c == '_') text += '_';
    text += c;
  }
  return text;
}

// Whether the caller asked for this property (an empty list asks for all).
bool wanted(GVariant* names, const char* name) {
  // Null comes from GetProperty, which builds the full set and then picks one value out of it.
  if (!names || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* each = nullptr;
  g_variant_iter_init(&iter, names);
  // "&s" borrows each string from names, so leaving the loop early has nothing to free.
  while (g_variant_iter_next(&iter, "&s", &each))
    if (g_strcmp0(each, name) == 0) return true;
  return false;
}

// Returning the error also gives up the invocation, so a caller must not answer it again.
void unknown_id(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Unknown menu item %d",
                                        id);
}

}  // namespace

DbusMenu::DbusMenu(std::vector<std::string> labels, std::function<void(std::size_t index)> on_clicked)
    : labels_(std::move(labels)), on_clicked_(std::move(on_clicked)) {}

// Unregistering comes first because the registration holds a bare pointer to this menu. Each
// member is tested since export_on may not have run, or may have stopped at bad XML with bus_
// still null.
DbusMenu::~DbusMenu() {
  if (object_id_ && bus_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (node_) g_dbus_node_info_unref(node_);
  if (bus_) g_object_unref(bus_);
}

// Parses the XML, takes a reference on the bus and registers the object. Call it once per menu, as
// a second call would overwrite the members the destructor releases. Method calls then arrive on
// the main context that is the thread's default here, so the click handler runs there too.
std::expected<void, std::string> DbusMenu::export_on(GDBusConnection* bus, const char* path) {
  // The unary plus turns each captureless lambda into a plain function pointer; self is the menu
  // passed at registration. The setter is null because the XML declares its properties read-only.
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
          GDBusMethodInvocation* invocation,
          gpointer self) { static_cast<DbusMenu*>(self)->call(method, parameters, invocation); },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
          gpointer self) -> GVariant* { return static_cast<const DbusMenu*>(self)->property(name); },
      nullptr,
      {}};
  GError* error = nullptr;
  node_ = g_dbus_node_info_new_for_xml(kMenuXml, &error);
  if (node_) {
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    object_id_ = g_dbus_connection_register_object(bus_, path, node_->interfaces[0], &vtable, this, nullptr, &error);
  }
  // An id of 0 covers both failures: XML that did not parse, and a registration that was refused,
  // for instance because the path already carries this interface.
  if (object_id_) return {};
  std::string text = error ? error->message : "could not export the tray menu";
  if (error) g_error_free(error);
  return std::unexpected(text);
}

// The id must have passed known(), because at() throws for an item beyond the list. With three
// labels, id 3 reads labels_[2]. The result is floating, for the caller to sink or to pass on to a
// container.
GVariant* DbusMenu::properties(int id, GVariant* names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // The root has no label of its own; "children-display" tells the host that it holds a submenu.
  if (id == 0) {
    if (wanted(names, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const std::string label = without_mnemonics(labels_.at(static_cast<std::size_t>(id) - 1));
    if (wanted(names, "label")) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Builds the (id, properties, children) triple. Only the root expands, so the recursion is one
// level deep whatever the depth. Depth 0 gives the root alone and 1 adds the items; -1, meaning no
// limit, also passes the != 0 test and hands the items -2, which has no effect on them.
GVariant* DbusMenu::layout(int id, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0)
    for (std::size_t i = 1; i <= labels_.size(); ++i)
      g_variant_builder_add(&children, "v", layout(static_cast<int>(i), depth - 1, names));
  // "@" takes over the floating values, so neither needs an unref here.
  return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
}

// The branches match the properties declared in kMenuXml. GDBus looks a name up there before
// asking, so the last line is not reached for undeclared names.
GVariant* DbusMenu::property(std::string_view name) const {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // With a length of 0 the null pointer is not read, and the result is an empty string array.
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Answers the invocation exactly once on each path, since every return function gives it up. The
// parameters are borrowed; values taken out of them with "@" are new references and are released
// in their branch.
void DbusMenu::call(const char* method_name, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string_view method = method_name;
  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (known(parent))
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", kRevision, layout(parent, depth, names)));
    else
      unknown_id(invocation, parent);
    // Released only now because layout() reads the names while it builds the answer.
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    // The array points into ids, which must therefore live until the loop is done. Unknown ids are
    // left out without an error: asked for 1 and 9 with three labels, the answer holds item 1
    // only.
    const gint32* wanted_ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    for (gsize i = 0; i < count; ++i)
      if (known(wanted_ids[i]))
        g_variant_builder_add(&list, "(i@a{sv})", wanted_ids[i], properties(wanted_ids[i], names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&list)));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    // Sinking turns the floating dictionary into an owned one that can be released below. The
    // value looked up holds its own reference and outlives it.
    GVariant* props = known(id) ? g_variant_ref_sink(properties(id, nullptr)) : nullptr;
    GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    if (props) g_variant_unref(props);
    // An unknown id and an unknown property name both end up with no value and share one error.
    if (value)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    else
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Menu item %d has no property %s", id, name);
    if (value) g_variant_unref(value);
  } else if (method == "Event" || method == "EventGroup") {
    // Answer first: the choice may end the program.
    std::vector<std::size_t> chosen;
    // Filled for both methods, but only EventGroup has a place for it in its answer.
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Sorts one event. The root and unknown ids are refused; events other than "clicked" are
    // accepted and ignored. With three labels, a click on id 3 stores index 2, while ids 0 and 4
    // go to the errors.
    auto take = [&](gint32 id, const char* event) {
      if (!known(id) || id == 0) {
        g_variant_builder_add(&errors, "i", id);
        return false;
      }
      if (g_strcmp0(event, "clicked") == 0) chosen.push_back(static_cast<std::size_t>(id) - 1);
      return true;
    };
    if (method == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      bool ok = take(id, event);
      // A builder that is never ended must be cleared, or its contents leak.
      g_variant_builder_clear(&errors);
      if (!ok) {
        unknown_id(invocation, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      // This format allocates an iterator, freed after the loop. The event strings stay borrowed
      // from the parameters, and chosen keeps only indices.
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) take(id, event);
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    }
    auto handler = on_clicked_;  // a copy: the handler may end the program and free this menu
    // Runs the clicks in the order they came. Only locals are used from here on, so the menu may
    // be gone after any of these calls.
    for (std::size_t index : chosen) handler(index);
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // False means that the host need not fetch the layout again, which holds for a menu that never
    // changes.
    if (known(id))
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    else
      unknown_id(invocation, id);
  } else if (method == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize count = 0;
    const gint32* each = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // The root counts as known here, unlike in the event branch. Only unknown ids are reported,
    // and the list of needed updates stays empty.
    for (gsize i = 0; i < count; ++i)
      if (!known(each[i])) g_variant_builder_add(&errors, "i", each[i]);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
    g_variant_unref(ids);
  } else {
    // GDBus itself refuses methods missing from the XML, so this catches one declared there
    // without a branch above.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s",
                                          method_name);
  }
}

}  // namespace hollet::runtime::gtk
