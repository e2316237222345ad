/*
 * Plays the next or back sound. The two players are created at the first play that finds an audio
 * output. Nothing plays when NORVALE_NO_SOUND holds a non-zero number, when setEnabled(false) was
 * called, or when the build lacks NORVALE_HAVE_MULTIMEDIA.
 */
#include "app/step_sounds.h"

#include <QtGlobal>

#ifdef NORVALE_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#endif

namespace norvale::app {

struct StepSounds::Players {
#ifdef NORVALE_HAVE_MULTIMEDIA
    QSoundEffect next;
    QSoundEffect back;
#endif
};

StepSounds::StepSounds(QObject* parent) : QObject(parent) {
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so only a
    // non-zero integer turns sound off.
    m_enabled = qEnvironmentVariableIntValue("NORVALE_NO_SOUND") == 0;
}

StepSounds::~StepSounds() = default;

void StepSounds::play(Sound sound) {
    if (!m_enabled) return;
#ifdef NORVALE_HAVE_MULTIMEDIA
    // This check runs on every play, so the players are not created while there is no output.
    if (QMediaDevices::defaultAudioOutput().isNull()) return;
    if (!m_players) {
        m_players = std::make_unique<Players>();
        m_players->next.setSource(QUrl(QStringLiteral("qrc:/sounds/next.wav")));
        m_players->back.setSource(QUrl(QStringLiteral("qrc:/sounds/back.wav")));
    }
    (sound == Sound::Next ? m_players->next : m_players->back).play();
#else
    Q_UNUSED(sound);
#endif
}

}  // namespace norvale::app
