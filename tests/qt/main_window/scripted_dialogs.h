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

class ScriptedDialogs : public Dialogs {
public:
    // Answers, taken from the front; a question without an answer fails the test.
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // An input question without an answer is cancelled (the proposal comes back).
    std::deque<QString> inputAnswers;

    std::vector<FolderQuestion> folderQuestions;
    std::vector<InputQuestion> inputQuestions;
    std::vector<SaveFileRequest> saveRequests;
    std::vector<QString> information;
    std::vector<QString> errors;
    int aboutShown = 0;
    PageOpener aboutOpener;

    // Runs while an information box is "open" (before it is closed with OK).
    std::function<void(const QString&)> whileInformationOpen;

    std::optional<QString> BrowseForFolder(QWidget*, const QString& prompt, const QString& start) override {
        folderQuestions.push_back({prompt, start});
        return NextAnswer(folderAnswers, "folder dialog: " + prompt.toStdString());
    }

    void ShowInformation(QWidget*, const QString& text) override {
        information.push_back(text);
        if (whileInformationOpen) {
            whileInformationOpen(text);
        }
    }

    QString InputBox(QWidget*, const QString& caption, const QString& prompt, const QString& proposed) override {
        inputQuestions.push_back({caption, prompt, proposed});
        if (inputAnswers.empty()) {
            return proposed;
        }
        QString answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer;
    }

    std::optional<QString> SaveFile(QWidget*, const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        return NextAnswer(saveAnswers, "save dialog");
    }

    void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }

    void ShowAbout(QWidget*, const PageOpener& open_page) override {
        ++aboutShown;
        aboutOpener = open_page;
    }
};

}  // namespace tavlora::testing
