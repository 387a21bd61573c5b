#pragma once

#include <QAbstractButton>

// One choice of several in a button group (the format switch's segments, the job list's
// filters). It is announced as a radio button, and its group is one Tab stop: the chosen button,
// however it was chosen (key, click or model). Subclasses paint it.
class ChoiceButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ChoiceButton(QWidget *parent = nullptr);

private:
    void takeTabStop(bool checked);
};
