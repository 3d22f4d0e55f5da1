#include "desktop/file_chooser_gtk.h"

#include <gtk/gtk.h>

#include <deque>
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

// Whether a file lies below `folder`, in it or in a folder inside it (stops at the first).
bool holds_a_file(const std::string& folder) {
  const auto options = fs::directory_options::skip_permission_denied;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_regular_file(entry_ec)) return true;
  }
  return false;
}

// Files handed over for the page's choosers, kept on the view: the hand-over under way first.
struct Handover {
  PageInput input;
  std::vector<std::string> paths;
};
struct Handovers {
  std::deque<Handover> waiting;
  bool clicking = false;  // the page runs the first one: its click, then its change
  int clicks = 0;         // made for the first one
  int polls = 0;          // of the page's changes, since its chooser took the first one
  double changes_before = 0;
};

// The web view reads a chooser's files (a folder's, below it) after the chooser has answered,
// and a later chooser of the page cuts that reading off; a click made meanwhile opens no
// chooser at all. So each hand-over waits for the page's change event of the one before it
// (counted by the click script), and a click that opened no chooser is made again. The view
// gives no sign of either but the event and the request: both are looked for every 50 ms, at
// most 10 s.
constexpr guint LOOK_AGAIN_MS = 50;
constexpr int MAX_LOOKS = 200;
constexpr char HANDED[] = "vxp-handed-files";

Handovers* handovers(WebKitWebView* view) {
  return static_cast<Handovers*>(g_object_get_data(G_OBJECT(view), HANDED));
}

void select(WebKitFileChooserRequest* request, const std::vector<std::string>& paths) {
  std::vector<const gchar*> names;
  for (const auto& p : paths) names.push_back(p.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
}

void tell_empty_folder(WebKitWebView* view, const std::string& path, GAsyncReadyCallback done);
void on_told_of_chosen(GObject* view, GAsyncResult* result, gpointer);

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = chosen; f; f = f->next) paths.emplace_back(static_cast<const gchar*>(f->data));
    g_slist_free_full(chosen, g_free);
  }
  const bool folder = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) ==
                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (folder && paths.size() == 1 && !holds_a_file(paths.front())) {
    // The view would not even change the input for it: the page hears of it by name.
    webkit_file_chooser_request_cancel(request);
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(dialog), "vxp-view"));
    tell_empty_folder(view, paths.front(), on_told_of_chosen);
  } else if (!paths.empty()) {
    select(request, paths);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

// The dialog that stands in for the web view's own chooser, which opens on "Recent" and, the
// request saying nothing of the input it came from, never as a folder chooser.
void open_dialog(WebKitWebView* view, WebKitFileChooserRequest* request, bool folder) {
  const bool multiple = !folder && webkit_file_chooser_request_get_select_multiple(request);
  const char* title = folder ? "Choose a map folder" : multiple ? "Choose maps" : "Choose a map";
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The page's accept list (".zip" and the zip types), as the view's own chooser has it.
  GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request);
  if (filter && !folder) gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, chooser_folder().c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_object_set_data_full(G_OBJECT(dialog), "vxp-view", g_object_ref(view), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), g_object_ref(request));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The page's file input clicked last, as the script every page of the view runs notes it.
constexpr char NOTE_CLICKED_INPUT[] =
    "document.addEventListener('click', (e) => {"
    " const t = e.target;"
    " if (t instanceof HTMLInputElement && t.type === 'file')"
    " window.vexmoorChooserFolder = t.webkitdirectory; }, true);";

void on_input_asked(GObject* object, GAsyncResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(object);
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  bool folder = false;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr)) {
    folder = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  open_dialog(view, request, folder);
  g_object_unref(request);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto* h = handovers(view);
  if (h && h->clicking && h->waiting.front().input != PageInput::empty_folder &&
      !h->waiting.front().paths.empty()) {
    const std::vector<std::string> paths = std::move(h->waiting.front().paths);
    h->waiting.front().paths.clear();
    select(request, paths);
    return TRUE;
  }
  // The click's note is made before the request leaves the page, so it is there to read.
  webkit_web_view_evaluate_javascript(view, "window.vexmoorChooserFolder === true", -1, nullptr,
                                      nullptr, nullptr, on_input_asked, g_object_ref(request));
  return TRUE;
}

void click_next(WebKitWebView* view);
void click_first(WebKitWebView* view);

// The first hand-over is done: the next one's turn comes.
void next_turn(WebKitWebView* view) {
  if (auto* h = handovers(view)) {
    h->waiting.pop_front();
    h->clicking = false;
    h->clicks = 0;
    click_next(view);
  }
}

gboolean click_again(gpointer view) {
  click_first(WEBKIT_WEB_VIEW(view));
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// The number a script gave, or -1.
double number_of(WebKitWebView* view, GAsyncResult* result) {
  double n = -1;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr)) {
    if (jsc_value_is_number(value)) n = jsc_value_to_double(value);
    g_object_unref(value);
  }
  return n;
}

void on_polled(GObject* object, GAsyncResult* result, gpointer);

gboolean poll_again(gpointer view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.vexmoorFileChanges ?? 0", -1,
                                      nullptr, nullptr, nullptr, on_polled, nullptr);
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

void on_polled(GObject* object, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  const double changes = number_of(view, result);
  auto* h = handovers(view);
  if (!h) return;
  if (changes <= h->changes_before && ++h->polls < MAX_LOOKS) {
    g_timeout_add(LOOK_AGAIN_MS, poll_again, g_object_ref(view));
    return;
  }
  next_turn(view);
}

// The page has run the click. Its chooser's request came before this if it came at all: a
// hand-over not taken yet is clicked again, one taken waits for the page's change; anything
// else is not kept for later.
void on_clicked(GObject* object, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  const double changes = number_of(view, result);
  auto* h = handovers(view);
  if (!h) return;
  const bool taken = h->waiting.front().paths.empty();
  if (changes >= 0 && !taken && h->clicks < MAX_LOOKS) {
    g_timeout_add(LOOK_AGAIN_MS, click_again, g_object_ref(view));
    return;
  }
  if (changes >= 0 && taken) {
    h->changes_before = changes;
    h->polls = 0;
    g_timeout_add(LOOK_AGAIN_MS, poll_again, g_object_ref(view));
    return;
  }
  if (!taken) {
    g_printerr("The page took no files handed over to it: %s\n",
               h->waiting.front().paths.front().c_str());
  }
  next_turn(view);
}

void on_told_of_chosen(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, nullptr)) {
    g_object_unref(value);
  }
}

void on_told_of_handed(GObject* view, GAsyncResult* result, gpointer data) {
  on_told_of_chosen(view, result, data);
  next_turn(WEBKIT_WEB_VIEW(view));
}

// The folder's name as the page shows it (valid UTF-8 whatever its bytes), as an argument of
// the script, which never sees it as code.
void tell_empty_folder(WebKitWebView* view, const std::string& path, GAsyncReadyCallback done) {
  gchar* name = g_filename_display_basename(path.c_str());
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name);
  g_free(name);
  static const char body[] =
      "window.dispatchEvent(new CustomEvent('vexmoor-empty-folder', { detail: name }));";
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, done, nullptr);
}

void click_next(WebKitWebView* view) {
  auto* h = handovers(view);
  if (!h || h->clicking || h->waiting.empty()) return;
  h->clicking = true;
  const Handover& first = h->waiting.front();
  if (first.input == PageInput::empty_folder)
    return tell_empty_folder(view, first.paths.front(), on_told_of_handed);
  click_first(view);
}

// Run from here, the click counts as the user's: the page's chooser opens, and takes the
// files at once. Its request reaches this side before the script's end does.
void click_first(WebKitWebView* view) {
  auto* h = handovers(view);
  if (!h || h->waiting.empty()) return;
  const Handover& first = h->waiting.front();
  h->clicks++;
  // The page's change events of file inputs are counted from the first hand-over on; the
  // script gives the count before its click, or -1 when the page has no such input.
  static const char counted[] =
      "(() => { if (window.vexmoorFileChanges === undefined) {"
      " window.vexmoorFileChanges = 0; document.addEventListener('change', (e) => {"
      " if (e.target.type === 'file') window.vexmoorFileChanges++; }, true); }";
  static const char files[] =
      " const input = "
      "document.querySelector('input[type=file]:not([webkitdirectory])');";
  static const char folder[] =
      " const input = document.querySelector('input[type=file][webkitdirectory]');";
  static const char click[] =
      " if (!input) return -1; input.click(); return window.vexmoorFileChanges; })()";
  const std::string script =
      std::string(counted) + (first.input == PageInput::folder ? folder : files) + click;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_clicked, nullptr);
}

}  // namespace

void use_own_file_chooser(WebKitWebView* view) {
  WebKitUserScript* note =
      webkit_user_script_new(NOTE_CLICKED_INPUT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), note);
  webkit_user_script_unref(note);
  g_object_set_data_full(G_OBJECT(view), HANDED, new Handovers,
                         [](gpointer p) { delete static_cast<Handovers*>(p); });
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

void hand_files_to_page(WebKitWebView* view, PageInput input, std::vector<std::string> paths) {
  auto* h = handovers(view);
  if (!h || paths.empty()) return;
  if (input == PageInput::folder && !holds_a_file(paths.front())) input = PageInput::empty_folder;
  h->waiting.push_back({input, std::move(paths)});
  click_next(view);
}

}  // namespace vxp
