/*
 * Keeps documents as key and pointer entries in insertion order. Add, Remove and Contains compare
 * keys without regard to case, and Item counts positions from 1.
 */
#include "DocumentCollection.h"

#include <algorithm>

bool DocumentCollection::Add(frmDocument* document, const QString& key)
{
    // Because keys compare case-insensitively, "Doc" is refused when "doc" exists.
    if (Contains(key))
        return false;
    items_.push_back({key, document});
    return true;
}

void DocumentCollection::Remove(const QString& key)
{
    // Later documents move down one position; an unknown key changes nothing.
    std::erase_if(items_, [&](const Entry& e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

frmDocument* DocumentCollection::Item(int position) const
{
    // Item(1) is the first document; 0 or more than Count gives null.
    if (position < 1 || position > Count())
        return nullptr;
    return items_[static_cast<size_t>(position - 1)].document;
}

bool DocumentCollection::Contains(const QString& key) const
{
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Entry& e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

std::vector<frmDocument*> DocumentCollection::Items() const
{
    std::vector<frmDocument*> documents;
    // Returns only the pointers, in insertion order.
    for (const Entry& e : items_)
        documents.push_back(e.document);
    return documents;
}
