// A main window without a toolkit: keeps the controls' states, answers the
// dialogs from a script and records what the controller asked.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_answer.h"
#include "window_logic/main_view.h"

namespace tavlora::testing {

class FakeMainView : public MainView {
public:
    FakeMainView() {
        texts[MainControl::ColumnsEdit] = "4";
        texts[MainControl::RowsEdit] = "4";
        checked[MainControl::JpegRadio] = true;
    }

    // The controls' states.
    std::map<MainControl, std::string> texts;
    std::map<MainControl, bool> checked;
    std::set<MainControl> disabled;
    std::optional<MainControl> focus;
    // A control the controller does not name (the batch list, the product
    // list) has the focus.
    bool focus_elsewhere = false;
    std::string status = "(not set)";
    std::string caption = "Select and join";
    bool batch_panel = false;
    std::vector<std::string> batch_items;
    std::set<std::size_t> selected;

    // Every SetEnabled, in order: control and state.
    std::vector<std::pair<MainControl, bool>> enable_calls;
    int redraws = 0;
    int deferred_starts = 0;
    int about_shown = 0;

    // Answers, taken from the front; a question without an answer fails the
    // test. An input question without an answer is cancelled.
    std::deque<std::optional<std::string>> folder_answers;
    std::deque<std::optional<std::string>> save_answers;
    std::deque<std::string> input_answers;

    struct FolderQuestion {
        std::string prompt;
        std::string start;
    };
    std::vector<FolderQuestion> folder_questions;
    std::vector<std::string> input_proposals;
    std::vector<SaveFileRequest> save_requests;
    std::vector<std::string> information;
    std::vector<std::string> errors;
    struct FailureBox {
        std::string heading;
        std::vector<FailedFolder> failures;
    };
    std::vector<FailureBox> failure_boxes;
    // Runs while an information box is open, before OK closes it.
    std::function<void(const std::string&)> while_information_open;

    bool Enabled(MainControl control) const { return disabled.count(control) == 0; }

    std::string Text(MainControl edit) const override { return texts.at(edit); }
    bool IsChecked(MainControl choice) const override {
        const auto found = checked.find(choice);
        return found != checked.end() && found->second;
    }
    void SetChecked(MainControl choice, bool on) override { checked[choice] = on; }
    bool HasFocus(MainControl control) const override { return focus == control; }
    void SetFocus(MainControl control) override {
        focus = control;
        focus_elsewhere = false;
    }
    bool ControlHasFocus() const override { return focus.has_value() || focus_elsewhere; }
    void SetEnabled(MainControl control, bool enabled) override {
        enable_calls.emplace_back(control, enabled);
        if (enabled) {
            disabled.erase(control);
        } else {
            disabled.insert(control);
            // As in every toolkit: a disabled control cannot keep the focus.
            if (focus == control) focus.reset();
        }
    }
    void SetStatus(const std::string& text) override { status = text; }
    void SetJoinCaption(const std::string& text) override { caption = text; }
    void SetBatchPanel(bool shown) override { batch_panel = shown; }
    void AppendBatchItems(const std::vector<std::string>& folders) override {
        batch_items.insert(batch_items.end(), folders.begin(), folders.end());
    }
    void RemoveBatchItems(const std::vector<std::size_t>& indices) override {
        for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
            ASSERT_LT(*i, batch_items.size());
            batch_items.erase(batch_items.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        selected.clear();
    }
    std::vector<std::size_t> SelectedBatchItems() const override { return {selected.begin(), selected.end()}; }

    std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string& start) override {
        folder_questions.push_back({prompt, start});
        return NextAnswer(folder_answers, "folder dialog: " + prompt);
    }
    void ShowInformation(const std::string& text) override {
        information.push_back(text);
        if (while_information_open) while_information_open(text);
    }
    void ShowFailedFolders(const std::string& heading, const std::vector<FailedFolder>& failures) override {
        failure_boxes.push_back({heading, failures});
        // The window is usable again behind it, as behind any box.
        if (while_information_open) while_information_open(heading);
    }
    std::string InputBox(const std::string& caption_text, const std::string& prompt,
                         const std::string& proposed) override {
        EXPECT_EQ(caption_text, "JPEG quality");
        EXPECT_EQ(prompt, "Enter the new value (1 to 100):");
        input_proposals.push_back(proposed);
        if (input_answers.empty()) return proposed;
        std::string answer = input_answers.front();
        input_answers.pop_front();
        return answer;
    }
    std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
        save_requests.push_back(request);
        return NextAnswer(save_answers, "save dialog");
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ShowAbout() override { ++about_shown; }
    void DeferStartJob() override { ++deferred_starts; }
    void RedrawNow() override { ++redraws; }
};

}  // namespace tavlora::testing
