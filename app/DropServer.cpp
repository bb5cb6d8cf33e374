#include "app/DropServer.h"

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <new>
#include <string>
#include <vector>

#include "app/ExplorerMenu.h"
#include "app/MainWindow.h"
#include "platform/DroppedFiles_win.h"
#include "ui/MessageLoop.h"

namespace {

// What keeps the program running: the objects COM holds and whether the window is open.
// The window is reached through TheMainWindow, which is null once it is gone.
class ServerLife {
 public:
  void ObjectMade() {
    ++objects_;
    used_ = true;
  }
  // The last object gone ends a program whose window has closed, or that never opened one.
  void ObjectGone() {
    if (--objects_ > 0) return;
    if (!TheMainWindow) {
      PostQuitMessage(0);
    } else if (!shown_) {
      TheMainWindow->Form->PostClose();
    }
  }
  int Objects() const { return objects_; }
  bool Used() const { return used_; }

  // The drop shows the window with the choices of the settings file and its pictures, as a
  // drop on the window adds them. A use of the verb is one drop: any later one is left, so
  // nothing joins the list behind the window's back (a run reads it while it is hidden).
  void TakeDrop(const std::vector<std::string>& paths) {
    if (shown_ || !TheMainWindow) return;
    MainWindow& window = *TheMainWindow;
    KeepSettingsIn(window, ProgramSettingsPath());
    OnFormDropFiles(window, paths);
    window.Form->Show();
    shown_ = true;
  }

 private:
  int objects_ = 0;
  bool used_ = false;
  bool shown_ = false;
};

// A data object's medium, released with this.
struct Medium {
  STGMEDIUM Value{};
  ~Medium() {
    if (Value.tymed != TYMED_NULL) ReleaseStgMedium(&Value);
  }
};

// The names the data object holds as Explorer's CF_HDROP; none when it holds no files.
std::vector<std::string> NamesOf(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  Medium medium;
  if (!data || FAILED(data->GetData(&format, &medium.Value)) || medium.Value.tymed != TYMED_HGLOBAL) return {};
  return platform::DroppedFileNames(static_cast<HDROP>(medium.Value.hGlobal));
}

// A drop only reads the names: copy, or link where copy is not offered, never move (a
// source could take a move as leave to delete what was dropped).
DWORD EffectFor(DWORD offered) {
  if (offered & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  return offered & DROPEFFECT_LINK;
}

class DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(ServerLife& life) : life_(life) { life_.ObjectMade(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDropTarget) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      ServerLife& life = life_;
      delete this;
      life.ObjectGone();
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = EffectFor(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = EffectFor(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = EffectFor(*effect);
    life_.TakeDrop(NamesOf(data));
    return S_OK;
  }

 private:
  ~DropTarget() = default;
  ServerLife& life_;
  ULONG references_ = 1;
};

// The class object, owned by ServeExplorerDrop: COM's references do not decide its life.
class DropTargetFactory final : public IClassFactory {
 public:
  explicit DropTargetFactory(ServerLife& life) : life_(life) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // No exception may leave through COM.
    DropTarget* target = new (std::nothrow) DropTarget(life_);
    if (!target) return E_OUTOFMEMORY;
    const HRESULT result = target->QueryInterface(id, object);
    target->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ServerLife& life_;
};

// The class object registered with COM for as long as this lives.
class ClassRegistration {
 public:
  explicit ClassRegistration(IClassFactory& factory)
      : result_(CoRegisterClassObject(ExplorerMenuClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie_)) {}
  ~ClassRegistration() {
    if (SUCCEEDED(result_)) CoRevokeClassObject(cookie_);
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  bool Registered() const { return SUCCEEDED(result_); }

 private:
  DWORD cookie_ = 0;
  HRESULT result_;
};

}  // namespace

bool StartedByCom(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 &&
         (lstrcmpiA(arguments[0].c_str(), "-Embedding") == 0 || lstrcmpiA(arguments[0].c_str(), "/Embedding") == 0);
}

int ServeExplorerDrop(MainWindow& window) {
  ServerLife life;
  DropTargetFactory factory(life);
  ClassRegistration registration(factory);
  if (!registration.Registered()) {
    window.Form->Destroy();
    return 1;
  }
  ui::Timer* unused = window.Form->CreateTimer(UnusedServerSeconds * 1000);
  unused->OnTick = [&life, unused] {
    unused->SetEnabled(false);
    if (!life.Used() && TheMainWindow) TheMainWindow->Form->PostClose();
  };
  unused->SetEnabled(true);
  int code = ui::RunMessageLoop();
  // The window is gone; a client that still holds an object ends the program when it lets
  // go.
  while (life.Objects() > 0) code = ui::RunMessageLoop();
  return code;
}
