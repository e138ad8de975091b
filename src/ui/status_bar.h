#pragma once
// The dark status line along the bottom of the window: the outcome of the last action on the left,
// the agent and the current period and the application on the right.

#include <QFrame>
#include <QString>

class QLabel;

namespace quorvi {

class StatusBar : public QFrame {
    Q_OBJECT
public:
    // The line's fixed height; the sidebar keeps its foot above it.
    static constexpr int HEIGHT = 28;

    explicit StatusBar(QWidget* parent = nullptr);

    // Each replaces the whole text of its side.
    void left(const QString& text);
    void right(const QString& text);
    // The agent whose data is open, shown before the right text.
    void agent(const QString& text);

    QString left_text() const;
    QString right_text() const;
    QString agent_text() const;

private:
    QLabel* left_;
    QLabel* agent_;
    QLabel* right_;
};

}  // namespace quorvi
