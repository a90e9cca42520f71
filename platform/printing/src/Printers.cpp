/*
 * Keeps the collection and the current printer in one process-wide registry that every public call
 * loads on first use through loaded(). Only setSource and refresh read the source again after
 * that.
 */
#include "printing/Printers.h"

#include <algorithm>

namespace printing {
namespace {

struct Registry {
    std::unique_ptr<PrinterSource> source;
    std::vector<std::shared_ptr<Printer>> printers;
    std::shared_ptr<Printer> current;
    bool loaded = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Does nothing once loaded, and falls back to the system's print service when no source is set.
// The first printer marked as default becomes current, else the first printer, else none.
void load(Registry& r)
{
    if (r.loaded)
        return;
    if (!r.source)
        r.source = std::make_unique<SystemPrinterSource>();
    r.printers.clear();
    r.current.reset();
    for (PrinterDescription& d : r.source->installedPrinters()) {
        const bool isDefault = d.isDefault;
        r.printers.push_back(std::make_shared<Printer>(std::move(d)));
        if (isDefault && !r.current)
            r.current = r.printers.back();
    }
    if (!r.current && !r.printers.empty())
        r.current = r.printers.front();
    r.loaded = true;
}

Registry& loaded()
{
    Registry& r = registry();
    load(r);
    return r;
}

}  // namespace

void Printers::setSource(std::unique_ptr<PrinterSource> source)
{
    Registry& r = registry();
    r.source = std::move(source);
    // Clearing the flag makes load drop the old printers together with their settings.
    r.loaded = false;
    load(r);
}

void Printers::refresh()
{
    Registry& r = loaded();
    std::vector<std::shared_ptr<Printer>> printers;
    std::shared_ptr<Printer> defaultPrinter;
    for (PrinterDescription& d : r.source->installedPrinters()) {
        const bool isDefault = d.isDefault;
        // Printers are matched by device name: a kept printer keeps its object, its settings and
        // its old description, and the new description is discarded.
        const auto kept = std::find_if(r.printers.begin(), r.printers.end(),
                                       [&](const auto& p) { return p->deviceName() == d.deviceName; });
        printers.push_back(kept != r.printers.end() ? *kept : std::make_shared<Printer>(std::move(d)));
        if (isDefault && !defaultPrinter)
            defaultPrinter = printers.back();
    }
    // The check is by pointer, so a current printer set from outside the collection gets replaced
    // here.
    const bool currentStays = std::find(printers.begin(), printers.end(), r.current) != printers.end();
    r.printers = std::move(printers);
    if (!currentStays)
        r.current = defaultPrinter ? defaultPrinter : (r.printers.empty() ? nullptr : r.printers.front());
}

int Printers::count()
{
    return static_cast<int>(loaded().printers.size());
}

std::shared_ptr<Printer> Printers::item(int index)
{
    Registry& r = loaded();
    if (index < 0 || index >= static_cast<int>(r.printers.size()))
        return nullptr;
    return r.printers[index];
}

std::vector<std::shared_ptr<Printer>> Printers::all()
{
    return loaded().printers;
}

std::shared_ptr<Printer> Printers::current()
{
    return loaded().current;
}

// Accepts any printer, including nullptr or one that is not in the collection.
void Printers::setCurrent(std::shared_ptr<Printer> printer)
{
    loaded().current = std::move(printer);
}

}  // namespace printing
