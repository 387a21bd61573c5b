#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

// The settings form's push button, pop-up picker and text field: Qt's own controls (so input,
// keyboard use and accessibility stay Qt's) drawn as soft rounded bezels in the palette's
// colours, light or dark.

class FormButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FormButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class FormPicker : public QComboBox
{
    Q_OBJECT

public:
    explicit FormPicker(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class FormTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit FormTextField(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void clearOwnBackground();
};
