// Uses "Resize with Pictrim" as Explorer does: makes the shell's data object for a
// selection in one folder (IShellFolder::GetUIObjectOf), finds the verb's DropTarget class
// in the user's classes for the first item (a folder's verb, or its type's), creates the
// class as a local server and calls DragEnter and Drop with the whole selection.
//   explorer_client [--leave] FOLDER NAME...   names relative to FOLDER, in the selection's
//                                              order; --leave: DragLeave instead of Drop
// Exit status 0 when the drop (or the leave) was taken; otherwise 1 and the step that
// failed on stderr.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An interface pointer, released with this.
template <class Interface>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }
  void** Out() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// Item lists of the shell, freed with this.
struct ItemLists {
  std::vector<PITEMID_CHILD> Items;
  ~ItemLists() {
    for (PITEMID_CHILD item : Items) CoTaskMemFree(item);
  }
};

struct ComApartment {
  HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComApartment() {
    if (SUCCEEDED(Result)) CoUninitialize();
  }
};

int Fail(const char* step, HRESULT result) {
  std::fprintf(stderr, "explorer_client: %s failed (0x%08lx)\n", step, static_cast<unsigned long>(result));
  return 1;
}

// A text value of the user's classes, empty when it is not there.
std::wstring ClassesText(const std::wstring& path, const wchar_t* name) {
  wchar_t data[256] = {};
  DWORD bytes = sizeof data - sizeof(wchar_t);
  const std::wstring key = L"Software\\Classes\\" + path;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
    return {};
  return data;
}

// The verb key Explorer uses for the item: a folder's, or that of its name's extension.
std::wstring VerbFor(const std::wstring& name, bool folder) {
  if (folder) return L"Directory\\shell\\Pictrim";
  const size_t dot = name.rfind(L'.');
  return L"SystemFileAssociations\\" + (dot == std::wstring::npos ? std::wstring() : name.substr(dot)) +
         L"\\shell\\Pictrim";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool leave = argc > 1 && std::wstring(argv[1]) == L"--leave";
  if (leave) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: explorer_client [--leave] FOLDER NAME...\n");
    return 2;
  }
  ComApartment apartment;
  if (FAILED(apartment.Result)) return Fail("CoInitializeEx", apartment.Result);

  Com<IShellFolder> desktop;
  HRESULT result = SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out()));
  if (FAILED(result)) return Fail("SHGetDesktopFolder", result);
  PIDLIST_RELATIVE folderItem = nullptr;
  result = desktop->ParseDisplayName(nullptr, nullptr, argv[1], nullptr, &folderItem, nullptr);
  if (FAILED(result)) return Fail("ParseDisplayName of the folder", result);
  Com<IShellFolder> folder;
  result = desktop->BindToObject(folderItem, nullptr, IID_IShellFolder, folder.Out());
  CoTaskMemFree(folderItem);
  if (FAILED(result)) return Fail("BindToObject", result);

  ItemLists selection;
  for (int i = 2; i < argc; ++i) {
    PIDLIST_RELATIVE item = nullptr;
    result = folder->ParseDisplayName(nullptr, nullptr, argv[i], nullptr, &item, nullptr);
    if (FAILED(result)) return Fail("ParseDisplayName of an item", result);
    selection.Items.push_back(static_cast<PITEMID_CHILD>(item));
  }
  SFGAOF attributes = SFGAO_FOLDER;
  PCUITEMID_CHILD first = selection.Items.front();
  result = folder->GetAttributesOf(1, &first, &attributes);
  if (FAILED(result)) return Fail("GetAttributesOf", result);

  Com<IDataObject> data;
  result = folder->GetUIObjectOf(nullptr, static_cast<UINT>(selection.Items.size()),
                                 const_cast<PCUITEMID_CHILD_ARRAY>(selection.Items.data()), IID_IDataObject, nullptr,
                                 data.Out());
  if (FAILED(result)) return Fail("GetUIObjectOf", result);

  const std::wstring classText = ClassesText(VerbFor(argv[2], (attributes & SFGAO_FOLDER) != 0) + L"\\DropTarget", L"CLSID");
  CLSID verbClass{};
  result = CLSIDFromString(classText.c_str(), &verbClass);
  if (FAILED(result)) return Fail("reading the verb's DropTarget CLSID", result);

  Com<IDropTarget> target;
  result = CoCreateInstance(verbClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget, target.Out());
  if (FAILED(result)) return Fail("CoCreateInstance", result);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
  result = target->DragEnter(data.Get(), MK_LBUTTON, POINTL{0, 0}, &effect);
  if (FAILED(result)) return Fail("DragEnter", result);
  if (effect != DROPEFFECT_COPY) return Fail("DragEnter's effect", static_cast<HRESULT>(effect));
  if (leave) {
    result = target->DragLeave();
    return FAILED(result) ? Fail("DragLeave", result) : 0;
  }
  effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
  result = target->Drop(data.Get(), 0, POINTL{0, 0}, &effect);
  if (FAILED(result)) return Fail("Drop", result);
  if (effect != DROPEFFECT_COPY) return Fail("Drop's effect", static_cast<HRESULT>(effect));
  std::printf("dropped %u items\n", static_cast<unsigned>(selection.Items.size()));
  return 0;
}
