#pragma once
// The five trace files most recently opened or written, newest first. Read from the program key
// ("File_1" to "File_5") when created, written back when destroyed.
#include <QObject>
#include <QString>
#include <QStringList>

class ClsPreferedFileList : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxCount = 5;

    explicit ClsPreferedFileList(QObject* parent = nullptr);
    ~ClsPreferedFileList() override;

    int count() const { return static_cast<int>(entries_.size()); }
    // Position 1 (newest) to count(); any other index fails with an index error.
    QString Item(int index) const;
    // Removes the first entry equal to fileName (exact, case-sensitive); raises Updated always.
    void Remove(const QString& fileName);
    // Puts fileName first (moving it when listed), keeps at most five; raises Updated.
    void Add(const QString& fileName);
    // Removes every entry; raises nothing.
    void CLear();

signals:
    void Updated(); // event 1

private:
    void LoadList();
    void SaveList() const;

    QStringList entries_;
};
