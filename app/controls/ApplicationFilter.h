#pragma once

#include <QCoreApplication>
#include <QPointer>

// One event filter of the type Filter on the application object, made on the first call once
// the application exists and owned by it; later calls leave it as it is.
template <class Filter>
void InstallOnTheApplicationOnce()
{
    static QPointer<Filter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new Filter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
