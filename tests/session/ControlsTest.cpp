// The table of controls as the host half reads it: a new talker's settings
// are every row's default, and a value reaches its member and back, a
// toggle on above one half as a plug-in's port carries it.
#include "session/Controls.h"

#include <gtest/gtest.h>

namespace velto::session {
namespace {

TEST(Controls, NewSettingsHoldEveryRowsDefault) {
  const SourceSettings settings;
  for (const Control& c : kControls) EXPECT_EQ(valueOf(settings, c), c.default_value) << c.name;
  EXPECT_EQ(settings.listener_pitch_deg, 0.0f);  // no front end offers it
}

TEST(Controls, AValueReachesItsOwnMemberAlone) {
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.name);
    SourceSettings settings;
    const float value = c.isToggle() ? 1.0f - c.default_value : c.minimum + 0.25f * (c.maximum - c.minimum);
    setValue(settings, c, value);
    EXPECT_EQ(valueOf(settings, c), value);
    const SourceSettings defaults;
    for (const Control& other : kControls) {
      if (&other != &c) {
        EXPECT_EQ(valueOf(settings, other), valueOf(defaults, other)) << other.name;
      }
    }
  }
}

TEST(Controls, AToggleIsOnAboveOneHalf) {
  const Control& blur = control("blur");
  struct Case {
    float port;
    bool on;
  };
  for (const Case k : {Case{0.0f, false}, Case{0.5f, false}, Case{0.5001f, true}, Case{1.0f, true},
                       Case{-1.0f, false}, Case{7.0f, true}}) {
    SourceSettings settings;
    setValue(settings, blur, k.port);
    EXPECT_EQ(settings.blur, k.on) << k.port;
  }
}

}  // namespace
}  // namespace velto::session
