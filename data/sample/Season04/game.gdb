// Sample season of the Stellwyn server: the order in which its events run.
RaceOrder
{
  Oval
  Stellwyn_Road
}

// Setups a track's folder receives when it is first made, and the setup of the
// computer-driven cars there (file names relative to the save folder).
Circuit_Settings_Folder_Create_Actions
{
  Oval
  {
    AI = Setups\Oval_AI.svm
  }
}
