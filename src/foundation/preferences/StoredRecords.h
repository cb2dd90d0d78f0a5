// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/UserDefaults.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

// Records stored as JSON data under a settings key. Apart from the
// settings readers so that only the few owners of such records compile the
// JSON library.
namespace stillwick::StoredSettings {

// The JSON document held as data under `key`; absent when the key holds no
// data or the data is not JSON.
std::optional<nlohmann::ordered_json> readJsonData(const UserDefaults& defaults, const QString& key);

// A record or list of records stored as JSON data (decoded with the type's
// from_json); data that does not decode reads as absent.
template <typename T> std::optional<T> readRecord(const UserDefaults& defaults, const QString& key)
{
    const std::optional<nlohmann::ordered_json> document = readJsonData(defaults, key);
    if (!document)
        return std::nullopt;
    try {
        return document->template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stores the JSON encoding (the type's to_json) of `value` as data.
template <typename T> void writeRecord(UserDefaults& defaults, const QString& key, const T& value)
{
    const nlohmann::ordered_json document = value;
    defaults.setData(key, QByteArray::fromStdString(document.dump()));
}

} // namespace stillwick::StoredSettings
