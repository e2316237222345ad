/*
 * Builds the data folder that the window tests open, and lets a test answer a modal window it is
 * about to trigger. writeTables writes a media table of five records, a "My Contacts" table
 * holding one station written through writeContact, and a RemoveEmails table. onNextModal polls
 * every 20 ms and runs act once, on the first modal widget it finds.
 */
#include "test_data.h"

#include "container/text_cipher.h"
#include "media/contact_editing.h"
#include "media/media_schema.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <filesystem>

namespace norvale::app::testing {

void writeTables(const QString& directory) {
    std::vector<media::MediaRecord> records;
    const char* names[] = {"Station Alpha", "Station Beta", "Station Gamma", "Arts Weekly",
                           "Arts Daily"};
    for (int i = 0; i < 5; ++i) {
        media::MediaRecord r;
        r.recordId = i;
        r.mediaType = i < 3 ? "Radio" : "Magazine";
        r.category = i < 3 ? "" : "Arts";
        r.mediaName = names[i];
        r.firstName = "Ann";
        r.city = "Boston";
        r.state = "MA";
        r.zip = "02110";
        r.email = "ann" + std::to_string(i) + "@example.test";
        r.phone = "555-0100";
        records.push_back(r);
    }
    const std::filesystem::path dir = directory.toStdString();
    media::writeMediaTable(dir, "USA Media.mti", records);
    // "My Contacts" numbers its records itself.
    tables::createTable(dir, media::mediaTableDefinition("My Contacts.mti", true), true);
    tables::TableDataset contacts;
    contacts.setTableName((dir / "My Contacts.mti").string());
    contacts.open();
    // The station is written between append and post, so it fills the one new record.
    contacts.append();
    media::ContactValues station;
    station.mediaType = "Radio";
    station.company = "Station Alpha";
    station.email = "ann@example.test";
    media::writeContact(contacts, station, container::kDataKey);
    contacts.post();
    tables::createTable(dir, media::removeEmailsDefinition(), true);
}

void onNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The timer is stopped and released with deleteLater, not deleted, because this lambda runs
    // inside the timer's own timeout signal.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

}  // namespace norvale::app::testing
