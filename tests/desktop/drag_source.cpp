// A stand-in for a file manager in the drag test: one window titled "drag source" whose whole
// area is a drag source offering the files named on the command line, as a file manager
// does (text/uri-list, copy). Prints "ready" once the window is shown and "dropped" once a
// drag has ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<gchar*> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::puts("dropped");
  std::fflush(stdout);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; i++) {
    GFile* file = g_file_new_for_commandline_arg(argv[i]);
    uris.push_back(g_file_get_uri(file));
    g_object_unref(file);
  }
  uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
