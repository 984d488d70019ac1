// linkLost, followed over one station's reports in one match: a loss starts
// at the first report without the Connected bit after one with it, and
// ends at the first report with it again, or at the match's last report. A
// station that never had its link in the match loses nothing. The
// timeline, the team index and the incidents all follow a link with this.
// A value; any thread.
#pragma once

namespace problems {

class LinkLossRule {
 public:
  enum class Change { kNone, kStarted, kEnded };

  // The station's next report in the match: whether it has its link.
  Change Next(bool connected) {
    Change change = Change::kNone;
    if (connected && lost_) {
      change = Change::kEnded;
      lost_ = false;
    } else if (!connected && was_connected_) {
      change = lost_ ? Change::kNone : Change::kStarted;
      lost_ = true;
    }
    was_connected_ = connected;
    return change;
  }

  // A loss is open: it ends at the next report with the link, or lasts to
  // the match's last report.
  bool lost() const { return lost_; }

 private:
  bool was_connected_ = false;
  bool lost_ = false;
};

}  // namespace problems
