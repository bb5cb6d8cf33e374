// The answers a test view gives to the questions of a run, from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "convert/ProgressView.h"

namespace pictrim::test {

// An OK box needs no answer; a question the script did not expect fails the test
// and is answered No.
inline MessageAnswer NextAnswer(std::deque<MessageAnswer>& script, const std::string& text, MessageButtons buttons) {
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  if (script.empty()) {
    ADD_FAILURE() << "unexpected question: " << text;
    return MessageAnswer::No;
  }
  const MessageAnswer answer = script.front();
  script.pop_front();
  return answer;
}

}  // namespace pictrim::test
