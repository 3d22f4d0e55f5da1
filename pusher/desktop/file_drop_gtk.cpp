#include "desktop/file_drop_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "desktop/file_chooser_gtk.h"

namespace vxp {

namespace {

// What the page's own drop code listens for while files are dragged over it: the same drag
// events, with a stand-in file so that they read as a drag of files (the overlay shows).
void tell_page(WebKitWebView* view, const char* event) {
  const std::string script = std::string(
                                 "(() => { const dt = new DataTransfer();"
                                 " dt.items.add(new File([], 'dragged'));"
                                 " window.dispatchEvent(new DragEvent('") +
                             event +
                             "', { bubbles: true, cancelable: true, dataTransfer: dt })); })()";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag from another program that may carry files. Drags inside the page stay the view's.
bool from_outside_with_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

// Whether the drag over the view is one of ours, and the page has been told it entered.
constexpr char OVER[] = "vxp-file-drag-over";

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside_with_files(context)) return FALSE;
  if (!g_object_get_data(G_OBJECT(view), OVER)) {
    g_object_set_data(G_OBJECT(view), OVER, GINT_TO_POINTER(1));
    tell_page(WEBKIT_WEB_VIEW(view), "dragenter");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // the view's own handler does not see it
}

// The drag has left the view, or is dropped there: the page's overlay goes.
void end_over(GtkWidget* view) {
  if (g_object_get_data(G_OBJECT(view), OVER)) {
    g_object_set_data(G_OBJECT(view), OVER, nullptr);
    tell_page(WEBKIT_WEB_VIEW(view), "dragleave");
  }
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
  if (!from_outside_with_files(context)) return;
  end_over(view);
  g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside_with_files(context)) return FALSE;
  end_over(view);
  gtk_drag_get_data(view, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer) {
  if (!from_outside_with_files(context) || gtk_selection_data_get_target(data) != uri_list()) {
    return;
  }
  g_signal_stop_emission_by_name(view, "drag-data-received");
  std::vector<std::string> files, folders;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; u++) {
    // Local files and folders only; links to web pages are not maps.
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
        files.emplace_back(path);
      } else if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
        folders.emplace_back(path);
      }
      g_free(path);
    }
  }
  g_strfreev(uris);
  gtk_drag_finish(context, !files.empty() || !folders.empty(), FALSE, time);
  auto* web_view = WEBKIT_WEB_VIEW(view);
  hand_files_to_page(web_view, PageInput::files, std::move(files));
  // One folder at a time: handed together, two folders of one name would read as one.
  for (auto& folder : folders) hand_files_to_page(web_view, PageInput::folder, {std::move(folder)});
}

}  // namespace

void take_file_drops(WebKitWebView* view) {
  // Connected handlers run before the view's own, which they can keep from running.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace vxp
