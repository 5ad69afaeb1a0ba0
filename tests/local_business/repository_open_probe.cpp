/*
 * Opens and then closes the business repository in its own process: on success it prints "opened"
 * and exits with 0, and on any std::exception it prints the error text and exits with 3, so a test
 * can tell the outcome from its output.
 */
#include <QCoreApplication>
#include <cstdio>

#include "api/errors.h"
#include "local_business/repository.h"
#include "support/await.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    auto repository = qb::test::await(qb::SqliteBusinessRepository::open());
    qb::test::await(repository->close());
    std::puts("opened");
    return 0;
  } catch (const std::exception& error) {
    std::puts(qb::errorText(error).toUtf8().constData());
    return 3;
  }
}
