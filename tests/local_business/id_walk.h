#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "local_business/document_access.h"
#include "local_business/document_index.h"
#include "models/coercion.h"

namespace qb::test {

// The first entry of `list` whose id reads as `id`, found by walking the list.
inline std::optional<std::size_t> walkTo(const Json& list, const QString& id) {
  if (!list.is_array()) return std::nullopt;
  for (std::size_t e = 0; e < list.size(); ++e) {
    if (detail::textForm(detail::member(list[e], "id")) == id) return e;
  }
  return std::nullopt;
}

// Every id of the big lists, and a few that are not there, is found where a walk finds it.
inline void expectFindsAsAWalk(const DocumentAccess& document, const std::string& when) {
  for (const char* key : {"sales", "products", "estimates"}) {
    const Json& list = detail::member(document.read(), key);
    std::vector<QString> ids = {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("07"),
                                QStringLiteral("absent"), QStringLiteral("123456789")};
    if (list.is_array()) {
      for (const Json& entry : list) ids.push_back(detail::textForm(detail::member(entry, "id")));
    }
    for (const QString& id : ids) {
      EXPECT_EQ(document.find(key, IdQuery(id)), walkTo(list, id))
          << when << ": " << key << " id " << id.toStdString();
    }
  }
}

}  // namespace qb::test
