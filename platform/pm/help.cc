// The Help Manager: help instances from a help table resource and a help
// file of numbered panels, their associations with dialogs, and the help
// window showing the panel for a dialog's focused control.
#include "platform/pm/help.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/dos/path.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/stdiofile.h"
#include "platform/pm/pmprivate.h"

namespace {

// Keeps help instances by handle and finds the panel to show for a window. WinCreateHelpInstance
// resolves the table, reads the whole help file into memory and registers the instance;
// WinAssociateHelpInstance then ties a dialog to it. On a help request PmShowHelp finds the
// instance through the owner chain, picks a panel number from the table and passes it to
// ShowPanel. Two maps are shared by these functions, one owning the instances and one from dialog
// to instance, and destroying an instance has to clear both.
struct Panel {
  std::string heading;
  std::string text;
};

// The table points into the program's resources and is not owned. The window is made by the first
// ShowPanel, and its QPointer turns null if Qt deletes the widget, so a later call builds a new
// one.
struct HelpInstance {
  std::string title;
  const HELPTABLERESOURCE* table = nullptr;
  std::map<USHORT, Panel> panels;
  bool showIds = false;
  QPointer<QWidget> window;
};

// Handle to instance. The map holds plain pointers, so WinDestroyHelpInstance has to delete the
// instance as well as erase the entry.
std::map<HWND, HelpInstance*>& Instances() {
  static std::map<HWND, HelpInstance*> instances;
  return instances;
}

// Dialog -> instance.
std::map<HWND, HWND>& Associations() {
  static std::map<HWND, HWND> associations;
  return associations;
}

// Also serves as the validity check for a handle: one that was destroyed or never registered gives
// null.
HelpInstance* FindInstance(HWND hwnd) {
  auto it = Instances().find(hwnd);
  return it == Instances().end() ? nullptr : it->second;
}

// The argument is a number dressed as a pointer and must not be dereferenced. PMHELPTABLE(400) is
// 0xFFFF0190: the high half marks it as an id and the low half, 0x0190, is 400. Any other form
// gives null.
const HELPTABLERESOURCE* FindHelpTable(PHELPTABLE named) {
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(named);
  if ((value & 0xffff0000UL) != 0xffff0000UL || (value >> 32) != 0) return nullptr;
  USHORT id = static_cast<USHORT>(value & 0xffff);
  for (ULONG i = 0; i < ProgramResources.cHelpTables; ++i) {
    const HELPTABLERESOURCE* table = ProgramResources.helpTables[i];
    if (table != nullptr && table->id == id) return table;
  }
  return nullptr;
}

// The help file: as named when the name has a directory, else in the
// current directory, along HELP, then in the kit's help directory.
std::string LocateHelpFile(const char* name) {
  if (name == nullptr || *name == '\0') return std::string();
  // Whether this file exists is not checked here; if it does not, ReadHelpFile fails and the
  // caller reports HMERR_OPEN_LIB_FILE all the same.
  if (std::strchr(name, '/') != nullptr) return name;
  char found[CCHMAXPATH];
  if (DosSearchPath(SEARCH_CUR_DIRECTORY, "", name, reinterpret_cast<PBYTE>(found), sizeof found) ==
      NO_ERROR)
    return found;
  // With SEARCH_ENVIRONMENT the second argument names a variable that holds the path; the kit
  // search below passes the directory itself.
  if (DosSearchPath(SEARCH_ENVIRONMENT | SEARCH_IGNORENETERRS, "HELP", name,
                    reinterpret_cast<PBYTE>(found), sizeof found) == NO_ERROR)
    return found;
  std::string kit = KitPath(KIT_HELPDIR);
  if (!kit.empty() && DosSearchPath(SEARCH_PATH | SEARCH_IGNORENETERRS, kit.c_str(), name,
                                    reinterpret_cast<PBYTE>(found), sizeof found) == NO_ERROR)
    return found;
  return std::string();
}

// The keyword must end the line or be followed by a blank or tab: ".PANEL 122 Find" starts a
// panel, ".panels" is ordinary text.
bool StartsPanel(const std::string& line) {
  if (line.size() < 6) return false;
  std::string head = line.substr(0, 6);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == ".panel" && (line.size() == 6 || line[6] == ' ' || line[6] == '\t');
}

bool ReadHelpFile(const std::string& path, std::map<USHORT, Panel>* panels) {
  FILE* file = OpenStdioFile(path.c_str(), "r");
  if (file == nullptr) return false;
  char buffer[4096];
  Panel* current = nullptr;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // This comes before the panel test and holds inside a panel too, so a line of help text cannot
    // begin with '#'.
    if (!line.empty() && line[0] == '#') continue;
    if (StartsPanel(line)) {
      const char* p = line.c_str() + 6;
      char* end = nullptr;
      unsigned long number = std::strtoul(p, &end, 10);
      // Without a number, or with one above 65535 such as 70000, the panel is dropped. Clearing
      // current drops its text lines too, which would otherwise join the panel before it.
      if (end == p || number > 0xffff) {
        current = nullptr;
        continue;
      }
      while (*end == ' ' || *end == '\t') ++end;
      // A map does not move its elements, so this pointer stays good while more panels are added.
      // When a number occurs twice the later heading and text replace the earlier ones.
      current = &(*panels)[static_cast<USHORT>(number)];
      current->heading = end;
      current->text.clear();
      continue;
    }
    if (current != nullptr) current->text += line + "\n";
  }
  std::fclose(file);
  // Blank lines that separate one panel from the next were read as text of the first; they are cut
  // from its end here.
  for (auto& [number, panel] : *panels)
    while (!panel.text.empty() && (panel.text.back() == '\n' || panel.text.back() == ' '))
      panel.text.pop_back();
  return true;
}

// Builds the window on first use, then only changes its contents, finding the label and the text
// by object name.
void ShowPanel(HelpInstance* instance, USHORT number) {
  if (!instance->window) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("pmHelpWindow"));
    // Closing the window merely hides it, so the next request can show the same widgets again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    auto* heading = new QLabel(window);
    heading->setObjectName(QStringLiteral("pmHelpHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("pmHelpText"));
    text->setReadOnly(true);
    layout->addWidget(heading);
    layout->addWidget(text);
    window->resize(520, 360);
    instance->window = window;
  }
  QWidget* window = instance->window;
  window->setWindowTitle(PmToQt(instance->title));
  auto* heading = window->findChild<QLabel*>(QStringLiteral("pmHelpHeading"));
  auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("pmHelpText"));
  auto it = instance->panels.find(number);
  std::string headingText;
  std::string body;
  if (it != instance->panels.end()) {
    headingText = it->second.heading;
    body = it->second.text;
  } else {
    // A panel that the table names but the file lacks still opens the window, with a message
    // giving its number.
    headingText = "Help not available";
    body = "Help panel " + std::to_string(number) + " is not in the help file.";
  }
  if (instance->showIds) headingText = std::to_string(number) + "  " + headingText;
  heading->setText(PmToQt(headingText));
  text->setPlainText(PmToQt(body));
  window->setProperty("pmPanel", static_cast<uint>(number));
  window->show();
  PmRaise(window);
}

}  // namespace

HWND WinCreateHelpInstance(HAB hab, PHELPINIT init) {
  if (init == nullptr) return 0;
  init->ulReturnCode = 0;
  const HELPTABLERESOURCE* table = FindHelpTable(init->phtHelpTable);
  // The table is checked before the file, so when both are wrong the code is
  // HMERR_HELPTABLE_UNDEFINE. A module handle is refused because only the program's own resources
  // are searched.
  if (table == nullptr || init->hmodHelpTableModule != 0) {
    init->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
    return 0;
  }
  std::string path = LocateHelpFile(init->pszHelpLibraryName);
  auto* instance = new HelpInstance;
  if (path.empty() || !ReadHelpFile(path, &instance->panels)) {
    delete instance;
    init->ulReturnCode = HMERR_OPEN_LIB_FILE;
    return 0;
  }
  instance->table = table;
  // The title is copied, so the caller's buffer need not outlive the call.
  instance->title = init->pszHelpWindowTitle != nullptr ? init->pszHelpWindowTitle : "";
  instance->showIds = init->fShowPanelId != 0;
  HWND handle = PmNewHandle();
  Instances()[handle] = instance;
  return handle;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
  if (PmFindWindow(hwndApp) == nullptr) return FALSE;
  if (hwndHelpInstance == 0) {
    Associations().erase(hwndApp);
    return TRUE;
  }
  if (FindInstance(hwndHelpInstance) == nullptr) return FALSE;
  // A window has one instance at a time; associating it again replaces the earlier one.
  Associations()[hwndApp] = hwndHelpInstance;
  return TRUE;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
  HelpInstance* instance = FindInstance(hwndHelpInstance);
  if (instance == nullptr) return FALSE;
  // Removes the association of every dialog that used this instance, so WinQueryHelpInstance
  // cannot find the dead handle there.
  for (auto it = Associations().begin(); it != Associations().end();)
    it = it->second == hwndHelpInstance ? Associations().erase(it) : std::next(it);
  // The help window has no parent widget that would delete it.
  if (instance->window) delete instance->window.data();
  Instances().erase(hwndHelpInstance);
  delete instance;
  return TRUE;
}

// Associations are tried along the whole owner chain before any window is asked. An association on
// a distant owner therefore wins over the answer of the dialog itself.
HWND WinQueryHelpInstance(HWND hwndApp) {
  for (HWND w = hwndApp; w != 0 && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_OWNER)) {
    auto it = Associations().find(w);
    if (it != Associations().end()) return it->second;
  }
  for (HWND w = hwndApp; w != 0 && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_OWNER)) {
    HWND answer = reinterpret_cast<HWND>(WinSendMsg(w, WM_QUERYHELPINFO, MPVOID, MPVOID));
    // An answer counts only if it is a live instance; otherwise the next owner is asked.
    if (answer != 0 && FindInstance(answer) != nullptr) return answer;
  }
  return 0;
}

void PmForgetHelpAssociations(HWND hwnd) { Associations().erase(hwnd); }

// Starts from the extended panel and replaces it if the subtable lists the focused control. With a
// subtable listing only 121, focus 121 gives that entry's panel and focus 125 the extended one. A
// focusId of 0 looks up the window id itself.
void PmShowHelp(HWND hwnd, ULONG windowId, ULONG focusId) {
  HWND handle = WinQueryHelpInstance(hwnd);
  HelpInstance* instance = FindInstance(handle);
  if (instance == nullptr) return;
  const HELPTABLERESOURCE* table = instance->table;
  const HELPITEM* item = nullptr;
  for (ULONG i = 0; i < table->cItems; ++i)
    if (table->items[i].idAppWindow == windowId) item = &table->items[i];
  // A window that the help table does not list gets no help, even when an instance was found.
  if (item == nullptr) return;
  USHORT panel = item->idExtPanel;
  for (ULONG i = 0; i < table->cSubtables; ++i) {
    const HELPSUBTABLE& sub = table->subtables[i];
    if (sub.id != item->idSubTable) continue;
    USHORT wanted = static_cast<USHORT>(focusId != 0 ? focusId : windowId);
    for (ULONG j = 0; j < sub.cItems; ++j)
      if (sub.items[j].idWindow == wanted) panel = sub.items[j].idPanel;
  }
  ShowPanel(instance, panel);
}
