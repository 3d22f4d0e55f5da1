#include "file_chooser_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <system_error>
#include <vector>

#include "file_chooser.h"
#include "web_storage.h"

namespace vxp {

namespace fs = std::filesystem;

fs::path chooser_folder() {
  // Read afresh: the user may have moved the folder since the last time.
  g_reload_user_special_dirs_cache();
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    std::error_code ec;
    if (fs::is_directory(downloads, ec)) return downloads;
  }
  return home_dir();
}

namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<const gchar*> names;
    for (GSList* f = chosen; f; f = f->next) names.push_back(static_cast<const gchar*>(f->data));
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(chosen, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

// Stands in for the web view's own chooser, which opens on "Recent".
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(multiple ? "Choose maps" : "Choose a map",
                                  gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The page's accept list (".zip" and the zip types), as the view's own chooser has it.
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_set_filter(chooser, filter);
  }
  gtk_file_chooser_set_current_folder(chooser, chooser_folder().c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), g_object_ref(request));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

}  // namespace

void use_own_file_chooser(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace vxp
