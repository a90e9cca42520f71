#pragma once

#include <QString>

#include <vector>

class frmDocument;

// The open documents in creation order, keyed by their gstrKey. Positions
// count from 1.
class DocumentCollection {
public:
    // False when the key is already used.
    bool Add(frmDocument* document, const QString& key);
    void Remove(const QString& key);
    int Count() const { return static_cast<int>(items_.size()); }
    frmDocument* Item(int position) const;
    bool Contains(const QString& key) const;
    std::vector<frmDocument*> Items() const;

private:
    struct Entry {
        QString key;
        frmDocument* document;
    };
    std::vector<Entry> items_;
};
