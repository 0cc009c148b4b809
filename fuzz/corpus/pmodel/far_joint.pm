[BODY]
name=a

[BODY]
name=b

[JOINT]
posbody=a negbody=b pos=(1e305,0,0)

