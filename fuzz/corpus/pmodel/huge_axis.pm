[BODY]
name=a

[BODY]
name=b

[HINGE]
posbody=a negbody=b axis=(1e200,0,0)

