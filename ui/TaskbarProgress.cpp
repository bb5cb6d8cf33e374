#include "ui/TaskbarProgress.h"

#include <windows.h>
#include <shobjidl.h>

#include "ui/Window.h"

namespace ui {
namespace {

// The one owner of the taskbar's interface pointer.
class TaskbarList {
 public:
  TaskbarList() = default;
  TaskbarList(const TaskbarList&) = delete;
  TaskbarList& operator=(const TaskbarList&) = delete;
  ~TaskbarList() { Release(); }

  // A fresh one from the system; false (and none) where it cannot be had.
  bool Create() {
    Release();
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))) ||
        !list)
      return false;
    if (FAILED(list->HrInit())) {
      list->Release();
      return false;
    }
    list_ = list;
    return true;
  }
  ITaskbarList3* Get() const { return list_; }

 private:
  void Release() {
    if (list_) list_->Release();
    list_ = nullptr;
  }
  ITaskbarList3* list_ = nullptr;
};

class SystemTaskbar final : public TaskbarProgress {
 public:
  explicit SystemTaskbar(Window& window) : window_(window) {
    // The button is there once the window is shown; until the taskbar says so, calls
    // may go nowhere, so what they set is kept and shown again then.
    window_.OnTaskbarButtonCreated = [this] { Connect(); };
    list_.Create();
  }
  ~SystemTaskbar() override { window_.OnTaskbarButtonCreated = nullptr; }

  void SetFraction(int done, int total) override {
    done_ = done;
    total_ = total;
    if (state_ == TBPF_NOPROGRESS) state_ = TBPF_NORMAL;
    Show();
  }
  void SetPaused(bool paused) override {
    state_ = paused ? TBPF_PAUSED : TBPF_NORMAL;
    Show();
  }
  void SetError() override {
    state_ = TBPF_ERROR;
    Show();
  }
  void Clear() override {
    state_ = TBPF_NOPROGRESS;
    Show();
  }

 private:
  void Connect() {
    if (list_.Create()) Show();
  }
  void Show() {
    ITaskbarList3* list = list_.Get();
    if (!list || !window_.Handle()) return;
    list->SetProgressState(window_.Handle(), state_);
    if (state_ != TBPF_NOPROGRESS && total_ > 0)
      list->SetProgressValue(window_.Handle(), static_cast<ULONGLONG>(done_), static_cast<ULONGLONG>(total_));
  }

  Window& window_;
  TaskbarList list_;
  TBPFLAG state_ = TBPF_NOPROGRESS;
  int done_ = 0;
  int total_ = 0;
};

}  // namespace

std::unique_ptr<TaskbarProgress> SystemTaskbarProgress(Window& window) {
  return std::make_unique<SystemTaskbar>(window);
}

}  // namespace ui
