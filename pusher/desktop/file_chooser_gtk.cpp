#include "desktop/file_chooser_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <system_error>
#include <vector>

#include "base/home.h"
#include "desktop/file_chooser.h"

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

// Files handed over for the page's next chooser, kept on the view.
constexpr char HANDED[] = "vxp-handed-files";

std::vector<std::string>* handed(WebKitWebView* view) {
  return static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(view), HANDED));
}

void select(WebKitFileChooserRequest* request, const std::vector<std::string>& paths) {
  std::vector<const gchar*> names;
  for (const auto& p : paths) names.push_back(p.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<std::string> paths;
    for (GSList* f = chosen; f; f = f->next) paths.emplace_back(static_cast<const gchar*>(f->data));
    g_slist_free_full(chosen, g_free);
    select(request, paths);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

// Stands in for the web view's own chooser, which opens on "Recent".
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  if (auto* files = handed(view); files && !files->empty()) {
    const std::vector<std::string> paths = std::move(*files);
    files->clear();
    select(request, paths);
    return TRUE;
  }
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

// The page has run the click: whatever its chooser did not take is not kept for later.
void on_clicked(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  if (auto* files = handed(WEBKIT_WEB_VIEW(view))) files->clear();
}

}  // namespace

void use_own_file_chooser(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), HANDED, new std::vector<std::string>,
                         [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

void hand_files_to_page(WebKitWebView* view, std::vector<std::string> paths) {
  auto* files = handed(view);
  if (!files || paths.empty()) return;
  *files = std::move(paths);
  // Run from here, the click counts as the user's: the page's chooser opens, and takes the
  // files at once. Its request reaches this side before the script's end does.
  static const char script[] =
      "(() => { const input = document.querySelector('input[type=file]');"
      " if (input) input.click(); return !!input; })()";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, on_clicked,
                                      nullptr);
}

}  // namespace vxp
