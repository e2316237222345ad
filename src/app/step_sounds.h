// The short sounds of the next and back buttons. Played when an audio output
// exists; silently skipped otherwise (and when Qt Multimedia is missing).
#pragma once

#include <QObject>

#include <memory>

namespace norvale::app {

class StepSounds : public QObject {
    Q_OBJECT
public:
    enum class Sound { Next, Back };

    explicit StepSounds(QObject* parent = nullptr);
    ~StepSounds() override;

    void play(Sound sound);
    // Tests and screenshots switch sounds off (NORVALE_NO_SOUND=1 does too).
    void setEnabled(bool on) { m_enabled = on; }

private:
    struct Players;
    std::unique_ptr<Players> m_players;
    bool m_enabled = true;
};

}  // namespace norvale::app
