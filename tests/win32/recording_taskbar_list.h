// A taskbar list (ITaskbarList3) without a shell: records, in order, what
// the window asked of it, into a log that the test owns. Calls about another
// window than the one expected are recorded as such.
#pragma once

#include "win32/wnd.h"

#include <shobjidl.h>

#include <string>
#include <vector>

namespace tavlora::testing {

// A COM object that counts its references: it must be created with new, and its creator drops the
// first reference with Release. Progress calls on the expected window log as "value 2/6" or "state
// normal", on another one as "(another window) state normal"; the methods that a window under test
// should not call log as "unexpected AddTab" and fail.
class RecordingTaskbarList final : public ITaskbarList3 {
public:
    // `log` and `window` must outlive the list; it deletes itself with its
    // last reference.
    RecordingTaskbarList(std::vector<std::string>& log, const HWND& window) : log_(log), window_(window) {}

    // HrInit fails, as a shell without a taskbar answers.
    bool refuse_init = false;

    // The interfaces derive from one another in a single line, so one pointer serves all four ids.
    // The caller gets a reference of its own and must release it; for another id the pointer is
    // cleared, as COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_ITaskbarList || id == IID_ITaskbarList2 || id == IID_ITaskbarList3) {
            *object = static_cast<ITaskbarList3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a plain integer, so references may be taken and dropped on one thread only.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because references_ is gone once the object is deleted.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE HrInit() override {
        // Logged before the answer, so a refused start leaves its entry too.
        log_.push_back("init");
        return refuse_init ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override {
        log_.push_back(Of(window) + "value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) override {
        // Compared as a whole value: paused, indeterminate or a combination of flags gives
        // "other".
        const char* name = state == TBPF_NOPROGRESS ? "none"
                           : state == TBPF_NORMAL   ? "normal"
                           : state == TBPF_ERROR    ? "error"
                                                    : "other";
        log_.push_back(Of(window) + "state " + name);
        return S_OK;
    }

    // Nothing else is the window's business.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Unexpected("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Unexpected("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Unexpected("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Unexpected("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return Unexpected("MarkFullscreenWindow"); }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Unexpected("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Unexpected("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Unexpected("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Unexpected("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return Unexpected("ThumbBarAddButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return Unexpected("ThumbBarUpdateButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override {
        return Unexpected("ThumbBarSetImageList");
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Unexpected("SetOverlayIcon"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Unexpected("SetThumbnailTooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Unexpected("SetThumbnailClip"); }

private:
    std::string Of(HWND window) const { return window == window_ ? "" : "(another window) "; }
    // The entry makes the call visible to a test that compares the log; which window it was about
    // is not noted.
    HRESULT Unexpected(const char* method) {
        log_.push_back(std::string("unexpected ") + method);
        return E_NOTIMPL;
    }

    std::vector<std::string>& log_;
    // A reference, so the handle is read at each call: the list can be made before the window
    // exists and the variable filled in later.
    const HWND& window_;
    // Starts at 1 for the creator: one Release without any AddRef deletes the list.
    ULONG references_ = 1;
};

}  // namespace tavlora::testing
