// The about box: the title, version and credits on a navy panel that scrolls
// upward, like end titles, while the box is shown.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TaboutBox : public TForm {
public:
  explicit TaboutBox(TComponent* AOwner);

  TPanel* Panel1;      // the window through which the credits are seen
  TPanel* aboutPanel;  // the credits, moved by the timer
  TLabel* Label1;
  TLabel* Label3;
  TLabel* Label2;
  TLabel* Label4;
  TLabel* Label5;
  TBitBtn* okBtn;
  TTimer* Timer1;

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormDeactivate(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  VCL_CLASS_NAME(TaboutBox)
};

extern TaboutBox* aboutBox;
