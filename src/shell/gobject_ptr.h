// Owning pointers for GLib's reference-counted objects kept beyond one function (members, replies
// in flight), so that no reference is given back by hand. Locals use g_autoptr.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tallyglass::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One reference to a GObject; empty when null.
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to object (which may be null).
template <class T>
gobject_ptr<T> RefObject(T* object) {
  return gobject_ptr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tallyglass::shell
