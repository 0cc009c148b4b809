// Sample season of the Stellwyn server: the order in which its events run.
RaceOrder
{
  Oval
  Stellwyn_Road
}
