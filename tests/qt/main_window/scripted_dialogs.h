// Dialogs answered from a script, recording what the window asked.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "qt/main_window/dialogs.h"
#include "scripted_answer.h"

namespace tavlora::testing {

struct FolderQuestion {
    QString prompt;
    QString start;
};

struct InputQuestion {
    QString caption;
    QString prompt;
    QString proposed;
};

// Each override records its arguments and returns without opening anything, so a test never waits
// for a user. Entries keep the order of the calls.
class ScriptedDialogs : public Dialogs {
public:
    // Answers, taken from the front; a question without an answer fails the test.
    std::deque<std::optional<QString>> folder_answers;
    // An entry of std::nullopt is a scripted cancel, which differs from having no entry at all.
    std::deque<std::optional<QString>> save_answers;
    // An input question without an answer is cancelled (the proposal comes back).
    std::deque<QString> input_answers;

    std::vector<FolderQuestion> folder_questions;
    std::vector<InputQuestion> input_questions;
    std::vector<SaveFileRequest> save_requests;
    std::vector<QString> information;
    struct FailureBox {
        QString heading;
        std::vector<FailedFolder> failures;
    };
    std::vector<FailureBox> failure_boxes;
    std::vector<QString> errors;
    int about_shown = 0;
    // A copy of the opener from the latest ShowAbout call, so a test can still call it after the
    // window's call has returned.
    PageOpener about_opener;

    // Runs while an information box is "open" (before it is closed with OK).
    std::function<void(const QString&)> while_information_open;

    std::optional<QString> BrowseForFolder(QWidget*, const QString& prompt, const QString& start) override {
        folder_questions.push_back({prompt, start});
        return NextAnswer(folder_answers, "folder dialog: " + prompt.toStdString());
    }

    void ShowInformation(QWidget*, const QString& text) override {
        // Recorded before the hook runs, so the hook already finds this text in the list.
        information.push_back(text);
        // The hook is optional, and calling an empty std::function throws.
        if (while_information_open) {
            while_information_open(text);
        }
    }

    void ShowFailedFolders(QWidget*, const QString& heading, const std::vector<FailedFolder>& failures) override {
        failure_boxes.push_back({heading, failures});
        if (while_information_open) {
            // The failure box shares the hook of the information box but passes only its heading;
            // the folders are in failure_boxes.
            while_information_open(heading);
        }
    }

    QString InputBox(QWidget*, const QString& caption, const QString& prompt, const QString& proposed) override {
        input_questions.push_back({caption, prompt, proposed});
        if (input_answers.empty()) {
            return proposed;
        }
        // Copied out first, because pop_front destroys the element that front() refers to.
        QString answer = input_answers.front();
        input_answers.pop_front();
        return answer;
    }

    std::optional<QString> SaveFile(QWidget*, const SaveFileRequest& request) override {
        save_requests.push_back(request);
        return NextAnswer(save_answers, "save dialog");
    }

    void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }

    void ShowAbout(QWidget*, const PageOpener& open_page) override {
        ++about_shown;
        about_opener = open_page;
    }
};

}  // namespace tavlora::testing
