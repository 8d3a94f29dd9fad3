// Precompiled into every library and program of the app and of the connector server: the Qt
// headers nearly every source includes. Widgets only where the target builds with them.
#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#if __has_include(<QWidget>)
#include <QApplication>
#include <QPainter>
#include <QWidget>
#endif
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
